/*
 * Pairs with a machine's agent by fetching a pairing code over SSH and then confirming it with the
 * agent. pair_over_ssh announces the plan and hands over to pair_steps, which gets the code
 * through code_over_ssh and pairing_code_from, confirms it and stores the account and port. Each
 * stage reports its step before it starts work, and the first error ends the run and is reported
 * through the same events.
 */
#include "cli/target/pair_over_ssh.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "base/build_info.hpp"
#include "cli/shell/password_line.hpp"
#include "cli/target/ssh_password.hpp"
#include "cli/target/target_paired.hpp"
#include "deploy/pair_confirm.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/ssh_connection.hpp"
#include "deploy/target_account.hpp"

namespace velmor::cli {

namespace {

// The names here are those passed to `events.step`, in the same order, across three functions; a
// step added or moved in one place must follow in the other.
constexpr std::array<InstallStep, 5> kPairPlan = {{
    {"connect", "Signing in over SSH"},
    {"detect", "Finding out what the computer runs"},
    {"admin", "Checking the account is an administrator"},
    {"code", "Asking its agent to pair"},
    {"pair", "Pairing"},
}};

constexpr std::string_view kNoAgent =
    "no Velmor agent is installed as a service on this machine. Install it first: velmor target "
    "install <name> <host> --user <account>";

// Fails unless the agent's service is registered on the machine: the check runs before any code
// is asked for, so a machine without the agent gets the sentence that says so.
Status require_agent_service(RemoteMachine& machine, bool windows) {
  // Both commands look for the service's registration, not whether it runs, so a stopped agent
  // passes.
  const std::string_view command =
      windows ? "sc.exe query VelmorAgent" : "systemctl cat velmor-agent";
  VELMOR_TRY_ASSIGN(const CommandOutput output, machine.run(command, std::nullopt));
  // An exit code other than 0 is read as no agent; a command that could not be run at all has
  // already returned its own error.
  if (output.code != 0) return Error(std::string(kNoAgent));
  return {};
}

// Steps connect to code. The connection ends when this returns, before the pairing itself.
Result<std::string> code_over_ssh(const StageEvents& events, std::string_view address,
                                  std::string_view user, std::uint16_t ssh_port,
                                  const std::optional<SecretText>& password) {
  events.step("connect");
  // The connection gets a copy of the password because the original is needed again below for
  // sudo.
  VELMOR_TRY_ASSIGN(SshConnection connection,
                    ssh_connect(host_of(address), ssh_port, user, duplicate_secret(password)));
  return pairing_code_from(connection, events, sudo_password_for(password, connection));
}

Result<PairingResult> pair_steps(const StageEvents& events, std::string_view name,
                                 std::string_view address, std::string_view user,
                                 std::uint16_t ssh_port,
                                 const std::optional<SecretText>& password) {
  // Only the code outlives the SSH connection, which is closed by the time the pairing is
  // confirmed.
  VELMOR_TRY_ASSIGN(const std::string code,
                    code_over_ssh(events, address, user, ssh_port, password));
  events.step("pair");
  VELMOR_TRY_ASSIGN(PairingResult paired, pair_confirm(name, address, code));
  // Comes after the confirmation, so a pairing that was refused does not store the account and
  // port.
  VELMOR_CHECK(write_target_record(name, user, ssh_port));
  return paired;
}

}  // namespace

// Takes any RemoteMachine, so it does not depend on how the connection was made. The system must
// be known first, since it decides the administrator check, the service check and how the code is
// asked for.
Result<std::string> pairing_code_from(RemoteMachine& machine, const StageEvents& events,
                                      const std::optional<SecretText>& sudo_password) {
  events.step("detect");
  VELMOR_TRY_ASSIGN(const TargetSystem system, detect_os(machine));

  events.step("admin");
  // Stays empty on Windows, where a null pointer is passed on instead. It is declared out here
  // because the last call points into it.
  std::optional<SudoMode> sudo;
  if (system.windows) {
    VELMOR_CHECK(check_admin(machine, "pairing with its agent",
                             "Pair with an administrator's account (`--user`)."));
  } else {
    VELMOR_TRY_ASSIGN(SudoMode mode, check_sudo(machine, sudo_password, "Pair"));
    sudo = std::move(mode);
  }
  // Still part of the "admin" step: "code" is announced only once the service has been found.
  VELMOR_CHECK(require_agent_service(machine, system.windows));

  events.step("code");
  return ask_pairing_code(machine, system.windows, sudo ? &*sudo : nullptr);
}

Result<int> pair_over_ssh(std::string_view name, std::string_view address, std::string_view user,
                          std::uint16_t ssh_port, bool password_stdin, bool json) {
  std::optional<SecretText> password;
  // The password is read before the plan is announced, so a failure here returns as a plain error
  // and not as a failed step.
  if (password_stdin) {
    VELMOR_TRY_ASSIGN(SecretText line, read_password_line());
    password = std::move(line);
  }
  const StageEvents events(json);
  events.plan(kPairPlan);
  Result<PairingResult> paired = pair_steps(events, name, address, user, ssh_port, password);
  if (!paired.ok()) return events.failed(std::move(paired).error());
  if (!json) {
    print_target_paired(name, *paired);
    return 0;
  }
  // The build is turned into JSON text and parsed again so that it is nested as an object, not as
  // a string; without a build the field is null.
  events.done({{"agent", paired->agent},
               {"build", paired->build ? nlohmann::json::parse(build_info_to_json(*paired->build))
                                       : nlohmann::json(nullptr)},
               {"host", paired->address},
               {"name", name},
               {"trusted", paired->trusted}});
  return 0;
}

}  // namespace velmor::cli
