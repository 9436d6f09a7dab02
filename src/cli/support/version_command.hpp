// `velmor --version`: this build's description of itself.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor --version [--json]` (also `version` and `-V`): prints version_text, or with --json the
// build's JSON object, and a line feed on standard output. Any word but --json is a usage error.
Result<int> version_command(std::vector<std::string> words);

}  // namespace velmor::cli
