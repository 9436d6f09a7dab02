// `velmor ports`: what one node reads and answers, without running the inspection.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor ports <pipeline.toml> <node> [--json]`.
Result<int> ports_command(std::vector<std::string> words);

}  // namespace velmor::cli
