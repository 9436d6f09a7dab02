// `velmor show`: one value of the last run printed bare.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor show <pipeline.toml> <node>.<port>`.
Result<int> show_command(std::vector<std::string> words);

}  // namespace velmor::cli
