// `velmor comments`: reads and writes the notes of the pipeline and its nodes in pipeline.toml.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> comments_command(std::vector<std::string> words);

}  // namespace velmor::cli
