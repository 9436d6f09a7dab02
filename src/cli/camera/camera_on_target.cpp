/*
 * Sends the words of a camera verb to a line PC's agent and turns its reply into a local answer.
 * Typed commands and the editor's verb runner meet in camera_verb_on_target, which picks the road
 * by the verb and by whether --json was given. On the picture roads the agent is asked for JSON,
 * the data URL in it is decoded, the PNG is written under the base folder, and the answer's
 * standard output is replaced by text about the local file. An answer with a non-zero exit code
 * leaves those roads before its text is parsed.
 */
#include "cli/camera/camera_on_target.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/data_url.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "cli/camera/camera_picture.hpp"
#include "cli/camera/camera_save.hpp"
#include "cli/shell/program.hpp"
#include "cli/shell/text_helpers.hpp"
#include "cli/shell/usage_errors.hpp"
#include "cli/target/on_target.hpp"
#include "cli/target/relay_verb_answer.hpp"
#include "cli/tune/tune_on_line.hpp"
#include "server/verb_children.hpp"

namespace velmor::cli {

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The camera command's usage lines, also when the editor's server runs the verb.
Error camera_usage(std::string message) {
  return usage_error_of("camera", std::move(message));
}

// Also handed to tune_on_line as its sender, so a change of parameters here must fit that call
// too.
Result<VerbAnswer> send_to_agent(const TargetRecord& target, const Words& argv) {
  return post_verb(target, argv, std::nullopt);
}

// The picture of the agent's JSON answer held under `key`, or `missing` as the failure.
Result<std::vector<std::uint8_t>> answered_picture(const nlohmann::json& answer, const char* key,
                                                   const char* missing) {
  // A reply that is no object, lacks the key or holds something else than text ends in the same
  // failure. The string test has to come before get_ref, which throws on a value of another type.
  const auto found = answer.is_object() ? answer.find(key) : answer.end();
  if (found == answer.end() || !found->is_string()) return Error(missing);
  std::optional<std::vector<std::uint8_t>> png =
      decode_data_url(found->get_ref<const std::string&>());
  if (!png) return Error(missing);
  return std::move(*png);
}

Result<nlohmann::json> answer_json(const std::string& out) {
  // The false makes the parser return a discarded value instead of throwing on malformed text, so
  // the failure stays a Result.
  nlohmann::json answer = nlohmann::json::parse(out, nullptr, false);
  if (answer.is_discarded()) return Error("the agent's picture did not come back as JSON");
  return answer;
}

// `camera save <name|ip> <dir>`: the target takes the picture whole, this computer keeps it.
Result<VerbAnswer> save_on_target(const TargetRecord& target, const Words& words,
                                  const fs::path& base) {
  Words argv{"camera", "trigger"};
  Words positional;
  bool json = false;
  // Starts at 1 because word 0 is the verb. `save overhead parts --width 400` leaves as `camera
  // trigger --width 400 overhead --json --full`; the folder stays here.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--width" || word == "--timeout-ms") {
      // The number itself goes on unread; only its presence is tested, which also keeps ++i inside
      // the list.
      if (i + 1 == words.size()) return camera_usage(word + " needs a number");
      argv.push_back(word);
      argv.push_back(words[++i]);
    } else if (word == "--json") {
      // Not forwarded from here, since --json is added to every request below; the flag only
      // chooses the form of the text printed at the end.
      json = true;
    } else {
      // Options that save does not take land here too, so `save overhead parts --crop` ends as an
      // unexpected argument.
      positional.push_back(word);
    }
  }
  if (positional.size() < 2) {
    return camera_usage(
        "camera save needs <name|ip> <dir>. For example: velmor camera save overhead "
        "pictures/parts");
  }
  if (positional.size() > 2) return camera_usage("unexpected argument '" + positional[2] + "'");
  argv.insert(argv.end(), {positional[0], "--json", "--full"});
  VELMOR_TRY_ASSIGN(VerbAnswer answer, send_to_agent(target, argv));
  // A failed verb need not have JSON on its output, so it goes back before anything is parsed.
  if (answer.exit_code != 0) return answer;

  VELMOR_TRY_ASSIGN(nlohmann::json picture, answer_json(answer.out));
  VELMOR_TRY_ASSIGN(
      const std::vector<std::uint8_t> png,
      answered_picture(picture, "full", "the agent answered without the full picture"));
  const auto registered = picture.find("registered_as");
  // The file is saved under the registered name from the answer; when that is null or absent, the
  // word the user typed stands in.
  const std::string camera = registered != picture.end() && registered->is_string()
                                 ? registered->get<std::string>()
                                 : positional[0];
  const fs::path dir(utf8_path(positional[1]));
  // Held to the signed maximum before the cast, so a huge clock value cannot turn negative.
  const auto now = static_cast<std::int64_t>(
      std::min<std::uint64_t>(now_unix_seconds(), std::numeric_limits<std::int64_t>::max()));
  VELMOR_TRY_ASSIGN(const std::string file, save_grab_png(base / dir, camera, png, now));
  // The whole picture is on disk by now; dropping it keeps its base64 text out of the printed
  // answer.
  picture.erase("full");
  // The first path is the folder as typed, the second has the base in front. An absolute folder
  // replaces the base, and then both are the same.
  answer.out = save_answer_text(std::move(picture), dir / utf8_path(file),
                                base / dir / utf8_path(file), json);
  answer.exit_code = 0;
  return answer;
}

// The file's path as the verb prints it: relative to the base folder when it lies under it.
std::string shown_under(const fs::path& base, const fs::path& file) {
  // Compares path text without touching the disk, so both sides must be normalized beforehand.
  // With base /work, /work/out/grab.png is shown as out/grab.png, while /tmp/a.png gives
  // ../tmp/a.png and is shown in full.
  const fs::path relative = file.lexically_relative(base);
  if (relative.empty() || *relative.begin() == "..") return display_path(file);
  return generic_path_utf8(relative);
}

// `camera grab` or `camera trigger` without --json: the picture comes back in the agent's JSON
// answer and is written here.
Result<VerbAnswer> picture_from_target(const TargetRecord& target, const Words& words,
                                       const fs::path& base) {
  Words argv{"camera"};
  std::optional<std::string> output;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The -o path names a place on this computer, so it is kept back from the agent. When it is
    // given twice, the last one counts.
    if (words[i] != "-o") {
      argv.push_back(words[i]);
      continue;
    }
    if (i + 1 == words.size()) return camera_usage("-o needs a path");
    output = words[++i];
  }
  argv.emplace_back("--json");
  VELMOR_TRY_ASSIGN(VerbAnswer answer, send_to_agent(target, argv));
  if (answer.exit_code != 0) return answer;

  VELMOR_TRY_ASSIGN(const nlohmann::json picture, answer_json(answer.out));
  VELMOR_TRY_ASSIGN(const std::vector<std::uint8_t> png,
                    answered_picture(picture, "png", "the agent answered without a PNG"));
  const std::string path =
      output.value_or(words.front() == "trigger" ? "out/trigger.png" : "out/grab.png");
  // An absolute -o path replaces the base. Normalizing removes dot segments, which shown_under
  // needs to tell whether the file lies under the base.
  const fs::path file = (base / utf8_path(path)).lexically_normal();
  VELMOR_CHECK(write_preview_file(file, png));
  answer.out = shown_under(base.lexically_normal(), file) + "\n";
  return answer;
}

}  // namespace

Result<VerbAnswer> camera_verb_on_target(const TargetRecord& target, const Words& words,
                                         const fs::path& base) {
  // With no words the verb is empty, matches none of the special roads, and a bare `camera` goes
  // to the agent.
  const std::string verb = words.empty() ? std::string() : words.front();
  if (verb == "save") return save_on_target(target, words, base);
  if (verb == "tune") return tune_on_line(target, words, send_to_agent);
  const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
  if ((verb == "grab" || verb == "trigger") && !json)
    return picture_from_target(target, words, base);
  Words argv{"camera"};
  argv.insert(argv.end(), words.begin(), words.end());
  return send_to_agent(target, argv);
}

Result<int> target_picture_print(const TargetRecord& target, const Words& words) {
  std::error_code failed;
  const fs::path base = fs::current_path(failed);
  if (failed) return Error(failed.message(), ErrorKind::Io).context("finding the current folder");
  VELMOR_TRY_ASSIGN(const VerbAnswer answer, camera_verb_on_target(target, words, base));
  return relay_verb_answer(answer);
}

std::optional<VerbAnswer> run_verb_through_agent(const Words& argv, const fs::path& folder) {
  if (argv.empty() || argv.front() != "camera") return std::nullopt;
  Result<OnTarget> split = split_on_target(Words(argv.begin() + 1, argv.end()));
  if (!split.ok() || !split->target) return std::nullopt;
  Result<std::optional<TargetRecord>> record = read_targets(*split->target);
  if (!record.ok() || !*record) return std::nullopt;
  Result<VerbAnswer> answer = camera_verb_on_target(**record, split->rest, folder);
  // Past this point the machine is known, so a failure becomes an answer. Returning none would
  // make the caller run the verb again as a child here.
  if (!answer.ok()) return error_as_answer(answer.error());
  return std::move(*answer);
}

VerbAnswer error_as_answer(const Error& failure) {
  return VerbAnswer{exit_code_of(failure), "", "error: " + failure.text() + "\n"};
}

void install_camera_verbs_through_agents() {
  // The runner passes the folder first and the words second, the reverse of
  // run_verb_through_agent.
  server::install_run_verb_through_agent(
      [](const fs::path& folder, const Words& argv) -> std::optional<server::ChildOutput> {
        std::optional<VerbAnswer> answer = run_verb_through_agent(argv, folder);
        if (!answer) return std::nullopt;
        return server::ChildOutput{
            answer->exit_code, std::move(answer->out), std::move(answer->err), {}};
      });
}

}  // namespace velmor::cli
