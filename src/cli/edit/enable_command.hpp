// `velmor enable` and `velmor disable`: a node switched on or off.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `enable` (on true) and `disable` (on false).
Result<int> enable_command(std::vector<std::string> words, bool on);

}  // namespace velmor::cli
