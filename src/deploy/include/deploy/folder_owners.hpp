// Whether a folder the Windows agent runs from may be used: the service runs as the system, and
// whoever owns its folder may always change who else can write there, so an owner other than the
// administrators or the system could change what the system runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "deploy/remote_machine.hpp"
#include "platform/file_owner.hpp"

namespace velmor {

// The PowerShell command that prints who owns the Windows folder `folder`: "none" when it is not
// there, else its owner's security identifier, whether that is the account running the command
// ("True" or "False") and the owner's name, split by tabs.
std::string windows_owner_query(std::string_view folder);

// What windows_owner_query printed, read back; a failure under "reading who owns {}" when the
// command failed or printed something else.
Result<std::optional<platform::FileOwner>> read_owner_answer(std::string_view folder,
                                                             const CommandOutput& output);

// Passes a folder that is not there, or is owned by the administrators, the system or the
// account installing (an administrator); refuses any other owner, naming the folder and the
// owner.
Status check_agent_folder_owner(std::string_view folder,
                                const std::optional<platform::FileOwner>& owner);

}  // namespace velmor
