// `velmor resolve`: whether an inspection is ready on this computer.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Loads strictly and asks every node whether it is ready; prints nothing when all are.
Result<int> resolve_command(std::vector<std::string> words);

}  // namespace velmor::cli
