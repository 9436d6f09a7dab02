/*
 * Replays a folder of pictures through one pipeline and prints an answer line for each as soon as
 * it is known. The words are checked first, then the folder is listed, then the pipeline path and
 * its node registry are resolved once. The loop loads the pipeline anew for every picture, runs
 * one frame, and passes the result through compute_answer and exit_code_of. The highest exit code
 * seen becomes the result of the whole command.
 */
#include "cli/run/replay_command.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/run/run_answer.hpp"
#include "cli/run/run_load.hpp"
#include "cli/run/run_options.hpp"
#include "cli/shell/command_args.hpp"
#include "cli/shell/pipeline_args.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "deploy/registries.hpp"
#include "pipeline/pipeline.hpp"
#include "platform/broken_pipe.hpp"
#include "value/picture_files.hpp"

namespace velmor::cli {
namespace fs = std::filesystem;

namespace {

// Writes the whole line to standard output at once; false when it could not be written.
bool write_line(const std::string& line) {
  if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size()) return false;
  // Flushing per line lets a reader follow the replay as it goes, and makes a closed pipe show up
  // at this line instead of at a later one.
  return std::fflush(stdout) == 0;
}

}  // namespace

Result<int> replay_command(std::vector<std::string> words) {
  const bool json = take_json_flag(words);
  static constexpr OptionSpec kOptions[] = {{"--variant", true}};
  const CommandWords read = read_command_words(std::move(words), kOptions);
  const std::optional<std::string> variant = read.last_value("--variant");
  // The option can be present with no value; without this test the replay would go on as if no
  // variant had been asked for.
  if (read.has("--variant") && !variant) {
    return usage_error_str("--variant requires a variant id");
  }
  if (read.positional.size() < 2) return usage_error_str("replay needs <pipeline> <frames-dir>");
  VELMOR_CHECK(reject_extra_args_from(read.positional, 2));

  // The folder first: a missing or empty one is told even when the pipeline is wrong too.
  const fs::path folder = utf8_path(find_registry_entry("dataset", read.positional[1]));
  VELMOR_TRY_ASSIGN(const std::vector<fs::path> pictures, read_dir_sorted(folder));
  // Without this, a folder with no pictures would skip the loop and return 0, which reads as a
  // pass.
  if (pictures.empty()) return Error("no image files in " + path_utf8(folder));

  VELMOR_TRY_ASSIGN(const fs::path pipeline_path, pipeline_arg(read.positional[0]));
  VELMOR_TRY_ASSIGN(const NodeRegistry registry, node_registry_for(pipeline_path));

  // A reader that went away (`| head -1`) ends the loop, not the process.
  platform::ignore_broken_pipe_signal();
  // Indexed by the verdict's numeric value and printed below as pass, warn, fail, none, so the
  // enum's order and that text have to change together.
  std::array<std::size_t, 4> tallies{};
  int worst = 0;
  for (const fs::path& picture : pictures) {
    PipelineLoadOptions load;
    load.input_picture = input_path_arg(path_utf8(picture));
    load.requested_variant = variant;
    // A load or run that fails ends the replay at this picture; the lines already printed stay,
    // but no summary follows.
    VELMOR_TRY_ASSIGN(Pipeline pipeline, pipeline_load(PipelineSource::file(pipeline_path),
                                                       registry, std::move(load)));
    Result<FrameResult> frame = run_frame(pipeline);
    if (!frame.ok()) return std::move(frame).error().context("running pipeline");
    const Answer answer = compute_answer(*frame);
    ++tallies[static_cast<std::size_t>(answer.verdict)];
    // One untrusted picture outweighs any number of fails: codes 0, 1, 2, 1 give 2.
    worst = std::max(worst, exit_code_of(answer));
    const std::string line = json ? answer_json_line(answer) + "\n"
                                  : utf8_lossy(path_utf8(picture.filename())) + "\t" +
                                        std::string(verdict_word(answer.verdict)) + "\t" +
                                        (answer.trusted ? "ok" : "untrusted") + "\n";
    if (!write_line(line)) break;
  }
  if (!json) {
    // The summary goes to standard error so that standard output holds nothing but answer lines.
    print_stderr(std::to_string(pictures.size()) + " frames: " + std::to_string(tallies[0]) +
                 " pass, " + std::to_string(tallies[1]) + " warn, " + std::to_string(tallies[2]) +
                 " fail, " + std::to_string(tallies[3]) + " none\n");
  }
  return worst;
}

}  // namespace velmor::cli
