// The `resolve` and `validate` commands: whether an inspection is ready on this computer, and
// every problem its lint finds.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Loads strictly and asks every node whether it is ready; prints nothing when all are.
Result<int> resolve_command(std::vector<std::string> words);

// Loads tolerantly and reports the lint's findings as compiler-style lines on standard error, or
// as one JSON document; exit 3 when any finding is an error.
Result<int> validate_command(std::vector<std::string> words);

}  // namespace velmor::cli
