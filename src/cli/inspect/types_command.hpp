// The `types` command: the node types a registry knows, as lines or as one JSON array.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// "{id}\t{summary}" per type in id order; with --json the `[type]` tables in palette order, the
// plug-in types of `--pipeline` marked "custom".
Result<int> types_command(std::vector<std::string> words);

}  // namespace velmor::cli
