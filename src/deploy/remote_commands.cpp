#include <fmt/format.h>

#include "base/text.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

std::string first_line(std::string_view primary, std::string_view secondary) {
  const std::string_view chosen = trim_ascii_space(primary).empty() ? secondary : primary;
  if (chosen.empty()) return "nothing";
  std::string_view line = chosen.substr(0, chosen.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(trim_ascii_space(line));
}

Result<CommandOutput> run_checked(RemoteMachine& machine, std::string_view command,
                                  const std::optional<std::string_view>& input,
                                  std::string_view what) {
  VELMOR_TRY_ASSIGN(CommandOutput output, machine.run(command, input));
  if (output.code == 0) return output;
  return Error(fmt::format("{} failed (exit {}): {}\n  the command was: {}", what, output.code,
                           first_line(output.standard_output, output.standard_error), command));
}

}  // namespace velmor
