// `replay`: an inspection run afresh on every picture of a folder (or of a registered dataset),
// one answer line per picture.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> replay_command(std::vector<std::string> words);

}  // namespace velmor::cli
