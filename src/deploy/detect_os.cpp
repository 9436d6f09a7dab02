#include <fmt/format.h>

#include "base/text.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

namespace {

// The processor named by the second word of a probe's answer; empty when there is none.
std::string second_word_arch(std::string_view answer) {
  const std::vector<std::string_view> words = split_ascii_space(answer);
  return normalize_arch(words.size() > 1 ? words[1] : std::string_view());
}

}  // namespace

std::string normalize_arch(std::string_view name) {
  std::string_view trimmed = trim_ascii_space(name);
  while (trimmed.starts_with('"')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('"')) trimmed.remove_suffix(1);
  std::string lower = ascii_lower(trimmed);
  if (lower == "x64" || lower == "amd64" || lower == "x86_64") return "x86_64";
  if (lower == "arm64" || lower == "armv8" || lower == "aarch64") return "aarch64";
  return lower;
}

Result<TargetSystem> detect_os(RemoteMachine& machine) {
  VELMOR_TRY_ASSIGN(const CommandOutput uname, machine.run("uname -sm", std::nullopt));
  const std::string_view linux_answer = trim_ascii_space(uname.standard_output);
  if (uname.code == 0 && linux_answer.starts_with("Linux")) {
    return TargetSystem{false, second_word_arch(linux_answer)};
  }
  VELMOR_TRY_ASSIGN(const CommandOutput echo,
                    machine.run("cmd /c echo %OS% %PROCESSOR_ARCHITECTURE%", std::nullopt));
  const std::string_view windows_answer = trim_ascii_space(echo.standard_output);
  if (echo.code == 0 && windows_answer.starts_with("Windows_NT")) {
    return TargetSystem{true, second_word_arch(windows_answer)};
  }
  return Error(fmt::format(
      "the machine answered neither as Linux (`uname -sm`: {}) nor as Windows (`echo %OS%`: {}). "
      "The agent installs on Windows and Linux.",
      first_line(uname.standard_output, uname.standard_error),
      first_line(echo.standard_output, echo.standard_error)));
}

}  // namespace velmor
