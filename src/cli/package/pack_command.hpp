// `velmor pack`: an inspection folder written as one package file.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> pack_command(std::vector<std::string> words);

}  // namespace velmor::cli
