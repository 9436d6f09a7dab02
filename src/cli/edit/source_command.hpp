// `velmor source`: prints pipeline.toml as text, or replaces it whole with a document from
// standard input.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> source_command(std::vector<std::string> words);

}  // namespace velmor::cli
