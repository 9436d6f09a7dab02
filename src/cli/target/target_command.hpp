// `velmor target`: naming, listing, removing and pulling targets, and the subcommands that other
// parts of the program answer.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// The arguments after `target`.
Result<int> target_command(std::vector<std::string> words);

}  // namespace velmor::cli
