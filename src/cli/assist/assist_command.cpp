#include "cli/assist/assist_command.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unicode.hpp"
#include "cli/assist/assist_check.hpp"
#include "cli/assist/assist_gate.hpp"
#include "cli/assist/assist_image.hpp"
#include "cli/assist/assist_options.hpp"
#include "cli/assist/assist_print_command.hpp"
#include "cli/assist/assist_turn.hpp"
#include "cli/assist/assistant_finder.hpp"
#include "cli/assist/backend_command_line.hpp"
#include "cli/assist/briefing_files.hpp"
#include "cli/assist/inspection_folder.hpp"
#include "cli/assist/skill_listing.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {
namespace {

// The prompt given as an argument, or the whole of standard input; with `--print-command` and no
// argument, standard input is left unread and the prompt is empty.
Result<std::string> turn_prompt(const AssistWords& words) {
  if (words.prompt) return *words.prompt;
  if (words.print_command) return std::string();
  VELMOR_TRY_ASSIGN(std::string text, read_standard_input_text(SIZE_MAX));
  if (trim(text).empty()) {
    return assist_usage_error(
        "assist needs something to do. `velmor assist \"why does this fail on good parts\"`, or "
        "pipe the question in on stdin.");
  }
  return text;
}

// The path as the assistant must be given it: it works in the inspection folder, which need not
// be the current one, while a relative path was typed against the current folder.
std::string path_from_here(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(utf8_path(path), error);
  return error ? path : path_utf8(absolute);
}

// One turn: nothing is written into the folder before the briefing files, so a wrong prompt,
// picture or option leaves it untouched.
Result<int> ordinary_turn(AssistWords words) {
  const AssistBackend backend = words.backend.value_or(AssistBackend::claude);
  VELMOR_TRY_ASSIGN(std::string prompt, turn_prompt(words));
  VELMOR_TRY_ASSIGN(AssistInspection inspection, find_assist_inspection(words.pipeline));
  std::optional<AssistImage> image;
  if (words.options.image_path) {
    VELMOR_TRY_ASSIGN(image, read_assist_image(*words.options.image_path));
    words.options.image_path = path_from_here(*words.options.image_path);
  }
  words.options.hook_command = gate_hook_command();
  VELMOR_TRY_ASSIGN(std::vector<std::string> arguments,
                    backend_command_line(backend, words.options));
  VELMOR_TRY_ASSIGN(const BriefingResult briefing,
                    write_briefing_files(inspection.folder, backend));
  VELMOR_TRY_ASSIGN(std::filesystem::path program, find_assistant(backend));

  if (words.print_command) {
    const PrintedCommand command{backend,           std::move(program),  std::move(arguments),
                                 inspection.folder, inspection.pipeline, briefing.wrote()};
    print_stdout(print_command_text(command, words.json));
    return 0;
  }
  AssistTurn turn;
  turn.backend = backend;
  turn.program = std::move(program);
  turn.arguments = std::move(arguments);
  turn.folder = std::move(inspection.folder);
  turn.prompt = std::move(prompt);
  turn.image = std::move(image);
  turn.pipeline = std::move(inspection.pipeline);
  turn.approved = std::move(words.approve);
  turn.json = words.json;
  return assist_run(turn);
}

}  // namespace

Result<int> assist_command(std::vector<std::string> words) {
  VELMOR_TRY_ASSIGN(AssistWords read, read_assist_words(std::move(words)));
  if (read.gate) return assist_gate();
  if (read.check) return assist_check(read.backend, read.json);
  if (read.skills) return assist_skills(read.pipeline, read.json);
  if (read.setup_login) {
    return assist_setup_login(read.backend.value_or(AssistBackend::claude), read.print_command,
                              read.json);
  }
  return ordinary_turn(std::move(read));
}

}  // namespace velmor::cli
