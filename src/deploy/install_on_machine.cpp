#include "deploy/install_on_machine.hpp"

#include <fmt/format.h>

#include "deploy/install_roads.hpp"

namespace velmor {

std::string linux_unit_file(std::uint16_t agent_port) {
  return fmt::format(
      "[Unit]\n"
      "Description=Velmor agent: camera and line verbs for paired engineering machines\n"
      "After=network-online.target\n"
      "Wants=network-online.target\n"
      "\n"
      "[Service]\n"
      "ExecStart={} agent --service --home {} --port {}\n"
      "Restart=always\n"
      "RestartSec=5\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n",
      kLinuxAgentProgram, kLinuxAgentHome, agent_port);
}

Result<InstallOutcome> install_on_machine(RemoteMachine& machine, const BuildChooser& choose_build,
                                          const std::optional<SecretText>& password,
                                          std::uint16_t agent_port, const StepAnnouncer& on_step) {
  on_step("detect");
  VELMOR_TRY_ASSIGN(const TargetSystem system, detect_os(machine));
  VELMOR_TRY_ASSIGN(const std::string program, choose_build(system));
  InstallOutcome outcome{system.windows, system.arch, false};
  if (system.windows) {
    VELMOR_TRY_ASSIGN(outcome.upgraded, install_on_windows(machine, program, agent_port, on_step));
  } else {
    VELMOR_TRY_ASSIGN(outcome.upgraded,
                      install_on_linux(machine, program, password, agent_port, on_step));
  }
  return outcome;
}

}  // namespace velmor
