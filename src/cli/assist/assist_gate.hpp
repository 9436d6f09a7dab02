// `velmor assist --gate`: the hook Claude Code runs before each shell command. It asks the person
// about a command that changes a running line unless that exact command was approved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor::cli {

// The decision line (without its line feed) for one hook input, or none when the tool use may go
// ahead. `approved` is the approved command, when one is set.
std::optional<std::string> gate_decision(std::string_view hook_input,
                                         const std::optional<std::string>& approved);

// Reads the hook input from standard input and VELMOR_ASSIST_APPROVED, prints the decision when
// there is one; exit 0, or the error of unreadable input.
Result<int> assist_gate();

}  // namespace velmor::cli
