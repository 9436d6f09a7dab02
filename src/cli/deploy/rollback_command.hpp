// `velmor rollback <target>`: the slot that was live before is made live again, on a folder target
// here or, through its agent, on a paired machine's line.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> rollback_command(std::vector<std::string> words);

}  // namespace velmor::cli
