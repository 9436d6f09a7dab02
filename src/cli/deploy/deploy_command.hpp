// `velmor push`, `velmor deploy` and `velmor activate`: an inspection recorded, signed for deploy,
// sent into the idle slot of a folder target or of a paired machine, and switched to.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

enum class DeployMode { Push, Activate, Deploy };

Result<int> deploy_command(std::vector<std::string> words, DeployMode mode);

}  // namespace velmor::cli
