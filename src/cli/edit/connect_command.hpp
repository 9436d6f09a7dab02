// `velmor connect` and `velmor disconnect`: an arrow between two nodes drawn or taken away.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `connect` (connect true) and `disconnect` (connect false).
Result<int> connect_command(std::vector<std::string> words, bool connect);

}  // namespace velmor::cli
