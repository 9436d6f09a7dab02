// The agent's state folder: `agent` in the per-user home folder, holding its certificate, the
// machines paired with it, an open pairing code and its scratch folder.
#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace velmor {

// <home>/agent, created with its missing parents ("creating {}" around a failure); the home
// folder's own failure is passed up.
Result<std::filesystem::path> agent_folder();

}  // namespace velmor
