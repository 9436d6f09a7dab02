// `velmor outputs`: lists or chooses the output ports a node works out.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> outputs_command(std::vector<std::string> words);

}  // namespace velmor::cli
