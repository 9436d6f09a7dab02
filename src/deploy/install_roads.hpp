// The two roads of install_on_machine after the machine's system is known: each puts `program` in
// place, registers the service and starts it, and says whether the service was there before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "deploy/install_on_machine.hpp"

namespace velmor {

// The command that gives one of the Windows agent's folders (its home, its program's folder) its
// own permissions: administrators and SYSTEM full control, users read and run, nothing inherited
// from ProgramData.
std::string windows_agent_folder_access(std::string_view folder);

Result<bool> install_on_windows(RemoteMachine& machine, std::string_view program,
                                std::uint16_t agent_port, const StepAnnouncer& on_step);

Result<bool> install_on_linux(RemoteMachine& machine, std::string_view program,
                              const std::optional<SecretText>& password, std::uint16_t agent_port,
                              const StepAnnouncer& on_step);

}  // namespace velmor
