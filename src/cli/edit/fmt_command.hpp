// `velmor fmt`: writes pipeline documents in their one canonical form, or only reports the ones
// not in it.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> fmt_command(std::vector<std::string> words);

}  // namespace velmor::cli
