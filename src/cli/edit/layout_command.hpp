// `velmor layout [pipeline.toml] [--set <node>=<x>,<y>]... [--route <from>[.<branch>]
// <x>,<y>...]...
// [--unroute <from>[.<branch>]]... [--clear] [--json]`: shows the flowchart's layout file and
// changes it, checking each change against the pipeline's nodes and arrows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// A coordinate as typed: white space trimmed, an ordinary decimal number that is finite, rounded
// to the nearest whole number with halves away from zero, held to the 64-bit range.
std::optional<std::int64_t> read_layout_coordinate(std::string_view text);

Result<int> layout_command(std::vector<std::string> words);

}  // namespace velmor::cli
