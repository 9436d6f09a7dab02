// `velmor check`: whether a node's expression setting is accepted, what it yields and what to
// change.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `velmor check <pipeline> <node> <setting> [<expression>] [--json]`.
Result<int> check_command(std::vector<std::string> words);

}  // namespace velmor::cli
