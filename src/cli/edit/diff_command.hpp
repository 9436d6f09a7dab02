// `velmor diff`: compares two pipeline documents through their one canonical form.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> diff_command(std::vector<std::string> words);

}  // namespace velmor::cli
