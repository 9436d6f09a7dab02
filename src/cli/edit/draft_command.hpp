// `velmor draft <pipeline.toml> [--save | --discard | --status] [--json]`: makes or finds the
// draft of a pipeline file, reports what the working copy changes, saves it over the inspection
// or throws it away. The editor and the MCP editing tool point every edit verb at the draft it
// prints, so the saved inspection stays as it was until `--save`.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

Result<int> draft_command(std::vector<std::string> words);

}  // namespace velmor::cli
