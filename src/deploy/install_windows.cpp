#include <fmt/format.h>

#include "deploy/install_roads.hpp"
#include "deploy/windows_firewall.hpp"

namespace velmor {

std::string windows_agent_folder_access() {
  return fmt::format(
      "icacls \"{}\" /inheritance:r /grant:r \"*S-1-5-32-544:(OI)(CI)F\" "
      "\"*S-1-5-18:(OI)(CI)F\" \"*S-1-5-32-545:(OI)(CI)RX\"",
      kWindowsAgentFolder);
}

Result<bool> install_on_windows(RemoteMachine& machine, std::string_view program,
                                std::uint16_t agent_port, const StepAnnouncer& on_step) {
  VELMOR_CHECK(check_admin(machine, "registering a service",
                           "Install with an administrator's account (`--user`)."));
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
  VELMOR_CHECK(run_checked(machine, windows_agent_folder_access(), std::nullopt,
                           "setting the folder's permissions"));
  VELMOR_CHECK(with_fixed_context(machine.upload(program, kWindowsAgentUpload),
                                  "copying the agent to the machine"));

  on_step("register");
  // The service's command line, its quotes part of the value.
  const std::string bin_path = fmt::format("\"{} agent --service --home {} --port {}\"",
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
