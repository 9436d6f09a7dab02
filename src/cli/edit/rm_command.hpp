// `velmor rm`: a node taken out of an inspection.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> rm_command(std::vector<std::string> words);

}  // namespace velmor::cli
