// `fmt`, which writes pipeline documents in their one canonical form (or only reports the ones
// not in it), and `diff`, which compares two documents through that form.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> fmt_command(std::vector<std::string> words);
Result<int> diff_command(std::vector<std::string> words);

}  // namespace velmor::cli
