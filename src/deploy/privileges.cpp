#include <fmt/format.h>

#include "base/text.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

namespace {

// Sudo that takes the password: `-k` makes it ask every time, even with credentials cached from
// an earlier command, so the password line is always read by sudo itself and never reaches the
// privileged command's own standard input.
constexpr std::string_view kSudoWithPassword = "sudo -k -S -p '' ";

}  // namespace

Status check_admin(RemoteMachine& machine, std::string_view what, std::string_view hint) {
  VELMOR_TRY_ASSIGN(const CommandOutput session, machine.run("net session", std::nullopt));
  if (session.code == 0) return ok();
  return Error(fmt::format(
      "this account is not an administrator on the machine, and {} needs one. {}", what, hint));
}

Result<SudoMode> check_sudo(RemoteMachine& machine, const std::optional<SecretText>& password,
                            std::string_view what) {
  VELMOR_TRY_ASSIGN(const CommandOutput id, machine.run("id -u", std::nullopt));
  if (trim_ascii_space(id.standard_output) == "0") return SudoMode{};
  VELMOR_TRY_ASSIGN(const CommandOutput without, machine.run("sudo -n true", std::nullopt));
  if (without.code == 0) return SudoMode{"sudo -n ", std::nullopt};
  if (!password) {
    return Error(fmt::format(
        "this account is not root, and `sudo` here wants a password that was not given. {} with "
        "a password (the editor asks; `--password-stdin` from a script).",
        what));
  }
  std::string text;
  text.reserve(password->view().size() + 1);
  text.append(password->view());
  text.push_back('\n');
  SecretText line(std::move(text));
  VELMOR_TRY_ASSIGN(const CommandOutput probe,
                    machine.run(std::string(kSudoWithPassword) + "true", line.view()));
  if (probe.code != 0) {
    return Error("`sudo` refused this account: it needs to be allowed to run commands as root");
  }
  return SudoMode{std::string(kSudoWithPassword), std::move(line)};
}

}  // namespace velmor
