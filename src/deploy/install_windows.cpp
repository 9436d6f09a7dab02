#include <fmt/format.h>

#include "deploy/folder_owners.hpp"
#include "deploy/install_roads.hpp"
#include "deploy/windows_firewall.hpp"

namespace velmor {

std::string windows_agent_folder_access(std::string_view folder) {
  return fmt::format(
      "icacls \"{}\" /inheritance:r /grant:r \"*S-1-5-32-544:(OI)(CI)F\" "
      "\"*S-1-5-18:(OI)(CI)F\" \"*S-1-5-32-545:(OI)(CI)RX\"",
      folder);
}

Result<bool> install_on_windows(RemoteMachine& machine, std::string_view program,
                                std::uint16_t agent_port, const StepAnnouncer& on_step) {
  VELMOR_CHECK(check_admin(machine, "registering a service",
                           "Install with an administrator's account (`--user`)."));
  // A folder made first by an ordinary user stays that user's, who could change its permissions
  // back after they are set: before anything changes, neither folder is used unless the
  // administrators or the system own it.
  for (const std::string_view folder : {kWindowsAgentHome, kWindowsAgentFolder}) {
    VELMOR_TRY_ASSIGN(const std::optional<platform::FileOwner> owner,
                      machine.windows_folder_owner(folder));
    VELMOR_CHECK(check_agent_folder_owner(folder, owner));
  }
  VELMOR_TRY_ASSIGN(const CommandOutput query,
                    machine.run("sc.exe query VelmorAgent", std::nullopt));
  const bool existed = query.code == 0;
  if (existed) VELMOR_CHECK(stop_agent_service(machine));

  on_step("copy");
  VELMOR_CHECK(run_checked(
      machine, fmt::format("cmd /c if not exist \"{0}\" mkdir \"{0}\"", kWindowsAgentFolder),
      std::nullopt, "creating the folder"));
  // The service runs as SYSTEM from this folder: only administrators and SYSTEM may change what
  // lies in it, users may read and run it, and nothing of ProgramData's own permissions (under
  // which any user may create files) is inherited. The groups are named by their well-known
  // SIDs, the same in every language of Windows.
  for (const std::string_view folder : {kWindowsAgentHome, kWindowsAgentFolder}) {
    VELMOR_CHECK(run_checked(machine, windows_agent_folder_access(folder), std::nullopt,
                             "setting the folder's permissions"));
  }
  VELMOR_CHECK(with_fixed_context(machine.upload(program, kWindowsAgentUpload),
                                  "copying the agent to the machine"));

  on_step("register");
  // The service's command line, the outer quotes sc's and the inner ones part of the value: the
  // control manager reads an unquoted program path up to each blank in turn, so a folder with a
  // blank in its path would have it start another program.
  const std::string bin_path =
      fmt::format("\"\\\"{}\\\" agent --service --home \\\"{}\\\" --port {}\"",
                  kWindowsAgentProgram, kWindowsAgentHome, agent_port);
  if (existed) {
    VELMOR_CHECK(run_checked(
        machine, fmt::format("sc.exe config VelmorAgent binPath= {} start= auto", bin_path),
        std::nullopt, "updating the service"));
  } else {
    VELMOR_CHECK(run_checked(
        machine,
        fmt::format("sc.exe create VelmorAgent binPath= {} start= auto DisplayName= \"Velmor "
                    "agent\"",
                    bin_path),
        std::nullopt, "registering the service"));
  }
  VELMOR_CHECK(machine.run(
      "sc.exe description VelmorAgent \"Runs camera and line verbs for paired Velmor engineering "
      "machines.\"",
      std::nullopt));
  VELMOR_CHECK(run_checked(
      machine,
      "sc.exe failure VelmorAgent reset= 86400 actions= restart/5000/restart/5000/restart/30000",
      std::nullopt, "setting the service to restart"));

  on_step("firewall");
  VELMOR_CHECK(open_windows_port(machine, kAgentFirewallRule, FirewallPort{agent_port, false, true},
                                 "opening the agent's port in the firewall"));

  on_step("start");
  VELMOR_CHECK(
      run_checked(machine, "sc.exe start VelmorAgent", std::nullopt, "starting the service"));
  return existed;
}

}  // namespace velmor
