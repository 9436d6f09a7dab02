// `velmor new`: an inspection folder made with a starter pipeline.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> new_command(std::vector<std::string> words);

}  // namespace velmor::cli
