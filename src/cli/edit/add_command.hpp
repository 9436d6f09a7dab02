// `velmor add`: a node of a type added to an inspection, with the outputs it starts with.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> add_command(std::vector<std::string> words);

}  // namespace velmor::cli
