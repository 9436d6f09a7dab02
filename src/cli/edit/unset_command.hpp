// `velmor unset`: one setting of a node taken out of pipeline.toml.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> unset_command(std::vector<std::string> words);

}  // namespace velmor::cli
