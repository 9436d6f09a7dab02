// `velmor graph`: every node of an inspection with its arrows and the references its inputs read,
// as lines or as JSON, without running it.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor graph <pipeline.toml> [--json]` with the options of a run.
Result<int> graph_command(std::vector<std::string> words);

}  // namespace velmor::cli
