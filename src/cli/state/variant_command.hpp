// The `variant` command: list, show, compare and select the product variants of an inspection.
// The selection lives in this machine's state store, never in pipeline.toml.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> variant_command(std::vector<std::string> words);

}  // namespace velmor::cli
