// `velmor set`: one setting of a node written into pipeline.toml.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> set_command(std::vector<std::string> words);

}  // namespace velmor::cli
