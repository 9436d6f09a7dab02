// `velmor assist`: one turn of a coding assistant on an inspection, and the modes --gate,
// --check, --setup login and --skills.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> assist_command(std::vector<std::string> words);

}  // namespace velmor::cli
