/*
 * Builds command text and turns a finished command's output into words for error messages.
 * `run_checked` passes a zero exit code through and otherwise builds its error from `exit_words`,
 * which in turn quotes one line by `first_line`.
 */
#include <fmt/format.h>

#include "base/text.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

std::string first_line(std::string_view primary, std::string_view secondary) {
  // Blank output counts as none: with only spaces as primary and `denied` as secondary, `denied`
  // is quoted.
  const std::string_view chosen = trim_ascii_space(primary).empty() ? secondary : primary;
  if (chosen.empty()) return "nothing";
  std::string_view line = chosen.substr(0, chosen.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(trim_ascii_space(line));
}

std::string windows_move_command(std::string_view from, std::string_view to) {
  return fmt::format("cmd /c move /Y \"{}\" \"{}\"", from, to);
}

std::string exit_words(const CommandOutput& output) {
  // Needs both streams blank, as `first_line` would then have no words to quote.
  if (trim_ascii_space(output.standard_output).empty() &&
      trim_ascii_space(output.standard_error).empty()) {
    return fmt::format("(exit {}) and printed nothing", output.code);
  }
  return fmt::format("(exit {}): {}", output.code,
                     first_line(output.standard_output, output.standard_error));
}

Result<CommandOutput> run_checked(RemoteMachine& machine, std::string_view command,
                                  const std::optional<std::string_view>& input,
                                  std::string_view what) {
  // A failure to run the command at all is passed on as it is, without `what`.
  VELMOR_TRY_ASSIGN(CommandOutput output, machine.run(command, input));
  if (output.code == 0) return output;
  return Error(
      fmt::format("{} failed {}\n  the command was: {}", what, exit_words(output), command));
}

}  // namespace velmor
