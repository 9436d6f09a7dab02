/*
 * Carries out the single steps of an agent update on the remote machine, choosing the Windows or
 * Linux command for each. Windows commands run directly on the connection, while Linux commands
 * that change the service or the program go through `Privileged` with the sudo password. The steps
 * depend on one another through files on the machine: `put_back` needs the copy that
 * `save_program` made, and the program can only be replaced once the agent has stopped. The caller
 * sets the order.
 */
#include "cli/target/update_road.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "deploy/powershell_command.hpp"
#include "deploy/privileged.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kLinuxSavedProgram = "/opt/velmor/velmor-old";
// A template in the manner of `mktemp`, where the X's give way to random characters. Use the name
// `make_private_folder` returns, not this one.
constexpr std::string_view kLinuxCopyFolder = "/tmp/velmor-update.XXXXXXXXXX";

}  // namespace

std::string_view UpdateRoad::service() const {
  return windows() ? kWindowsServiceName : kLinuxServiceName;
}

// Gives back the command's output and exit code for the caller to judge, where `checked_root`
// turns a failure into an error that names the step. Both read `sudo_`, which must be set by then.
Result<CommandOutput> UpdateRoad::run_root(std::string_view command) {
  return Privileged(machine_, *sudo_).run(command);
}

Status UpdateRoad::checked_root(std::string_view command, std::string_view what) {
  return Privileged(machine_, *sudo_).checked(command, what);
}

Result<bool> UpdateRoad::service_installed() {
  const std::string query = windows() ? fmt::format("sc.exe query {}", service())
                                      : fmt::format("systemctl cat {}", service());
  VELMOR_TRY_ASSIGN(const CommandOutput answer, machine_.run(query, std::nullopt));
  // Only the exit code counts. Both queries succeed for a service that is installed but stopped,
  // which `systemctl status` would not.
  return answer.code == 0;
}

Status UpdateRoad::stop_agent() {
  if (!windows()) {
    return checked_root(fmt::format("systemctl stop {}", service()), "stopping the agent");
  }
  // A service that fails to stop ends the step here, before any process is ended by force.
  VELMOR_CHECK(stop_agent_service(machine_, pause_));
  end_leftover_agents();
  return ok();
}

// Only the command for the machine's own system is used, so a caller that has already chosen may
// pass an empty one for the other.
Status UpdateRoad::required(std::string_view windows_command, std::string_view linux_command,
                            std::string_view what) {
  if (!windows()) return checked_root(linux_command, what);
  VELMOR_CHECK(run_checked(machine_, windows_command, std::nullopt, what));
  return ok();
}

// Windows moves the program and Linux copies it. After this step the Windows machine has no
// program at its usual path until a new one is placed or the old one put back; on Linux the old
// one stays there until it is overwritten.
Status UpdateRoad::save_program() {
  if (windows()) {
    return required(windows_move_command(kWindowsAgentProgram, kWindowsSavedAgentProgram), "",
                    "keeping the old agent as velmor-old.exe");
  }
  return required("", fmt::format("cp -p {} {}", kLinuxAgentProgram, kLinuxSavedProgram),
                  "keeping the old agent as velmor-old");
}

Status UpdateRoad::place_program(std::string_view program) {
  if (windows()) {
    return with_fixed_context(machine_.upload(program, kWindowsAgentUpload),
                              "copying the new agent to the machine");
  }
  // The upload runs as the account signed in, which need not be allowed to write where the agent
  // lives. The file goes to a private folder first, and root installs it from there.
  VELMOR_TRY_ASSIGN(const std::string folder,
                    make_private_folder(machine_, kLinuxCopyFolder,
                                        "making a folder to copy the new agent through"));
  const std::string upload = folder + "/velmor";
  Status placed =
      with_fixed_context(machine_.upload(program, upload), "copying the new agent to the machine");
  // A failed upload is kept in `placed` and not returned at once, so that the folder below is
  // still removed.
  if (placed.ok()) {
    placed = checked_root(fmt::format("install -m 0755 {} {}", upload, kLinuxAgentProgram),
                          "putting the new agent in place");
  }
  // The folder goes whether the copy worked or not; a machine that cannot be asked to remove it
  // fails the update, its exit code does not.
  const Result<CommandOutput> removed =
      machine_.run(fmt::format("rm -rf {}", folder), std::nullopt);
  // Checked before `removed`, so when both fail the error is the one about the copy.
  VELMOR_CHECK(placed);
  VELMOR_CHECK(removed);
  return ok();
}

Result<BuildInfo> UpdateRoad::report_build() {
  const std::string command = windows()
                                  ? fmt::format("\"{}\" --version --json", kWindowsAgentProgram)
                                  : fmt::format("{} --version --json", kLinuxAgentProgram);
  VELMOR_TRY_ASSIGN(const CommandOutput answer, machine_.run(command, std::nullopt));
  // With exceptions off, output that is not JSON gives a discarded value instead of a throw, and
  // the error below can then quote the exit code and the first line.
  const nlohmann::json document =
      nlohmann::json::parse(trim_ascii_space(answer.standard_output), nullptr, false);
  if (std::optional<BuildInfo> build = build_info_from_json(document)) return std::move(*build);
  return Error(fmt::format("the copy did not say which build it is (exit {}: {})", answer.code,
                           first_line(answer.standard_output, answer.standard_error)));
}

// Success means the start was accepted: `sc.exe start` returns without waiting for the service to
// be running, so the agent may not answer yet.
Status UpdateRoad::start_agent() {
  return required(fmt::format("sc.exe start {}", service()),
                  fmt::format("systemctl start {}", service()), "starting the agent");
}

// Like `stop_agent`, but failures are ignored: the new agent may never have started, and that must
// not keep the old one from coming back. On Windows leftover processes are ended even when the
// stop failed.
void UpdateRoad::stop_before_put_back() {
  if (!windows()) {
    (void)run_root(fmt::format("systemctl stop {}", service()));
    return;
  }
  (void)stop_agent_service(machine_, pause_);
  end_leftover_agents();
}

// On Windows the move uses up the saved copy, so it works once for each save; on Linux velmor-old
// stays where it is.
Status UpdateRoad::put_back() {
  return required(windows_move_command(kWindowsSavedAgentProgram, kWindowsAgentProgram),
                  fmt::format("install -m 0755 {} {}", kLinuxSavedProgram, kLinuxAgentProgram),
                  "putting the old agent back");
}

// A stopped service can leave its program running (a line run it started, a process that did not
// answer the stop); the program file cannot be replaced while any of them holds it.
void UpdateRoad::end_leftover_agents() {
  // The doubled braces are `fmt` escapes for single ones. Comparing the path limits this to
  // processes run from the agent's own program file, so a velmor started from elsewhere goes on
  // running.
  const std::string script = fmt::format(
      "Get-Process velmor -ErrorAction SilentlyContinue | Where-Object {{ $_.Path -eq '{}' }} | "
      "Stop-Process -Force -ErrorAction SilentlyContinue",
      kWindowsAgentProgram);
  (void)machine_.run(powershell_encoded_command(script), std::nullopt);
}

}  // namespace velmor::cli
