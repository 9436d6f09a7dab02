// `velmor validate`: every problem the lint of an inspection finds.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Loads tolerantly and reports the lint's findings as compiler-style lines on standard error, or
// as one JSON document; exit 3 when any finding is an error.
Result<int> validate_command(std::vector<std::string> words);

}  // namespace velmor::cli
