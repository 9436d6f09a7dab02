// `velmor results`: every value every node produced on the last run, without running it.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor results [pipeline.toml] [--json]`.
Result<int> results_command(std::vector<std::string> words);

}  // namespace velmor::cli
