// `velmor trace`: everything a node depends on through its inputs, as a tree.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor trace <pipeline.toml> <node>`.
Result<int> trace_command(std::vector<std::string> words);

}  // namespace velmor::cli
