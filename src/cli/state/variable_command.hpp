// The `variable` command: the current values of an inspection's variables in this machine's state
// store (ls, get, set, reset), and their declarations in pipeline.toml (declare, undeclare).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/flow_graph_variable.hpp"
#include "value/value.hpp"

namespace velmor::cli {

Result<int> variable_command(std::vector<std::string> words);

// A value typed on the command line, read as the variable's kind: a float in decimal syntax
// (infinity and not-a-number words included), an int in the signed 64-bit range, exactly "true"
// or "false", or any text for a string.
Result<Value> parse_variable_value(std::string_view text, VariableKind kind);

}  // namespace velmor::cli
