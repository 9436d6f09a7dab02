// `velmor unpack`: a package file opened into a folder, proving this engine can load what came
// out.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> unpack_command(std::vector<std::string> words);

}  // namespace velmor::cli
