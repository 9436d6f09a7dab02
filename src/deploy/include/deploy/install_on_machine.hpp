// Puts the agent on a machine as a service that starts with it and restarts when it stops, or
// upgrades the one there: written once against RemoteMachine, run over SSH by `target install`
// and on this computer by `agent install`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor {

struct InstallOutcome {
  bool windows = false;
  std::string arch;
  bool upgraded = false;  // the agent's service was registered before this run
};

// Gives the program bytes to install on the system detect_os found.
using BuildChooser = std::function<Result<std::string>(const TargetSystem&)>;
// Called with "detect", "copy", "register", "firewall" (Windows only) and "start" as each begins.
using StepAnnouncer = std::function<void(std::string_view step)>;

inline constexpr std::uint16_t kDefaultAgentPort = 7374;

// The Linux unit file, byte for byte, for an agent listening on `agent_port`.
std::string linux_unit_file(std::uint16_t agent_port);

Result<InstallOutcome> install_on_machine(RemoteMachine& machine, const BuildChooser& choose_build,
                                          const std::optional<SecretText>& password,
                                          std::uint16_t agent_port, const StepAnnouncer& on_step);

}  // namespace velmor
