// `velmor licenses`: the notices of the open-source components the program is built from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The notices text `licenses` prints, as kept in the program.
std::string_view notices_text();

// `velmor licenses`.
Result<int> licenses_command(std::vector<std::string> words);

}  // namespace velmor::cli
