// `velmor examples`: the examples of a folder, or this desk's example library (shipped here,
// kept in the per-user library, available from the example store), and `examples get`, which
// puts one on this desk.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> examples_command(std::vector<std::string> words);

}  // namespace velmor::cli
