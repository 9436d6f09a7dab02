// `velmor expression`: every operator and function of the expression language.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor expression [--json]`.
Result<int> expression_command(std::vector<std::string> words);

}  // namespace velmor::cli
