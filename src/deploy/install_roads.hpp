// The two roads of install_on_machine after the machine's system is known: each puts `program` in
// place, registers the service and starts it, and says whether the service was there before.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "deploy/install_on_machine.hpp"

namespace velmor {

Result<bool> install_on_windows(RemoteMachine& machine, std::string_view program,
                                std::uint16_t agent_port, const StepAnnouncer& on_step);

Result<bool> install_on_linux(RemoteMachine& machine, std::string_view program,
                              const std::optional<SecretText>& password, std::uint16_t agent_port,
                              const StepAnnouncer& on_step);

}  // namespace velmor
