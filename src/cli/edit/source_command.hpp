// Commands that treat pipeline.toml as text: `source` prints it or replaces it whole with a
// document from standard input, `comments` reads and writes the notes of the pipeline and its
// nodes.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> source_command(std::vector<std::string> words);
Result<int> comments_command(std::vector<std::string> words);

}  // namespace velmor::cli
