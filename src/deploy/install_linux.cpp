#include <fmt/format.h>

#include "base/text.hpp"
#include "deploy/install_roads.hpp"
#include "deploy/privileged.hpp"

namespace velmor {

namespace {

// Copies the program and the unit file into `folder` and installs both from there.
Status copy_into_place(RemoteMachine& machine, const Privileged& root, std::string_view folder,
                       std::string_view program, std::uint16_t agent_port) {
  const std::string program_copy = fmt::format("{}/velmor", folder);
  const std::string unit_copy = fmt::format("{}/velmor-agent.service", folder);
  VELMOR_CHECK(with_fixed_context(machine.upload(program, program_copy),
                                  "copying the agent to the machine"));
  VELMOR_CHECK(with_fixed_context(machine.upload(linux_unit_file(agent_port), unit_copy),
                                  "copying the service file"));
  VELMOR_CHECK(
      root.checked(fmt::format("install -D -m 0755 {} {}", program_copy, kLinuxAgentProgram),
                   "putting the agent in place"));
  VELMOR_CHECK(root.checked(fmt::format("install -D -m 0644 {} {}", unit_copy, kLinuxUnitFile),
                            "putting the service in place"));
  return ok();
}

}  // namespace

Result<bool> install_on_linux(RemoteMachine& machine, std::string_view program,
                              const std::optional<SecretText>& password, std::uint16_t agent_port,
                              const StepAnnouncer& on_step) {
  VELMOR_TRY_ASSIGN(const SudoMode sudo, check_sudo(machine, password, "Install"));
  const Privileged root(machine, sudo);
  VELMOR_TRY_ASSIGN(const CommandOutput unit,
                    machine.run("systemctl cat velmor-agent", std::nullopt));
  const bool existed = unit.code == 0;
  if (existed) VELMOR_CHECK(root.run("systemctl stop velmor-agent"));

  on_step("copy");
  VELMOR_TRY_ASSIGN(const std::string folder,
                    make_private_folder(machine, "/tmp/velmor-install.XXXXXXXXXX",
                                        "making a folder to copy the agent through"));
  const Status copied = copy_into_place(machine, root, folder, program, agent_port);
  // The folder goes whether the copy worked or not; only a machine that cannot be reached any more
  // fails a run that has copied everything.
  const Result<CommandOutput> removed = machine.run(fmt::format("rm -rf {}", folder), std::nullopt);
  VELMOR_CHECK(copied);
  VELMOR_CHECK(removed);

  on_step("register");
  VELMOR_CHECK(
      root.checked(fmt::format("mkdir -p {}", kLinuxAgentHome), "creating the agent's folder"));
  VELMOR_CHECK(root.checked("systemctl daemon-reload", "reloading systemd"));
  VELMOR_CHECK(root.checked("systemctl enable velmor-agent", "enabling the service"));

  on_step("start");
  VELMOR_CHECK(root.checked("systemctl restart velmor-agent", "starting the service"));
  return existed;
}

}  // namespace velmor
