/*
 * Builds the text of a command that is printed instead of run, either for a person or as one JSON
 * line. Program, folder, briefing and pipeline paths go through the same clean-up, while arguments
 * are passed on as they stand.
 */
#include "cli/assist/assist_print_command.hpp"

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "cli/assist/assistant_finder.hpp"
#include "cli/shell/text_helpers.hpp"

namespace velmor::cli {
namespace {

// A path as people read it: no `\\?\` prefix, ill-formed bytes shown as U+FFFD.
std::string shown_path(const std::filesystem::path& path) {
  return utf8_lossy(display_path(path));
}

}  // namespace

std::string print_command_text(const PrintedCommand& command, bool json) {
  const std::string program = shown_path(command.program);
  const std::string folder = shown_path(command.folder);
  if (!json) {
    std::string text = program;
    // Arguments are joined without quoting, so one holding a space reads like two; the JSON form's
    // list keeps them apart.
    for (const std::string& argument : command.arguments) text += " " + argument;
    return text + "\nin " + folder + "\n";
  }
  // The program is under "bin", not first in "argv". Without a pipeline the key stays, with null.
  const nlohmann::json event = {
      {"argv", command.arguments},
      {"backend", assistant_facts(command.backend).program},
      {"bin", program},
      {"briefing",
       shown_path(command.folder / utf8_path(assistant_facts(command.backend).briefing))},
      {"cwd", folder},
      {"event", "command"},
      {"pipeline",
       command.pipeline ? nlohmann::json(shown_path(*command.pipeline)) : nlohmann::json(nullptr)},
      {"wrote_briefing", command.wrote_briefing}};
  return json_text(event) + "\n";
}

}  // namespace velmor::cli
