// `velmor serve`: the editor server on this computer. It reads its options, binds the listening
// socket, prints the address to open with the token in it, and serves connections for ever.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Returns only when it fails before listening.
Result<int> serve_command(std::vector<std::string> words);

}  // namespace velmor::cli
