// `velmor rename`: gives a node a new id and carries it into every file of the inspection that
// names the node.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> rename_command(std::vector<std::string> words);

}  // namespace velmor::cli
