// The running assistant of one turn: how it is started and what it is handed on its input.
#pragma once

#include <string>

#include "base/result.hpp"
#include "cli/assist/assist_turn.hpp"
#include "platform/child_process.hpp"

namespace velmor::cli {

// Starts the assistant in the turn's folder, its three standard streams on pipes, in a group of
// its own; the Unavailable error of a program that cannot be started.
Result<platform::ContainedChild> start_assistant(const AssistTurn& turn);

// What the assistant is handed on its input, line feed included: Claude Code's user message line,
// or Codex's prompt.
std::string turn_input(const AssistTurn& turn);

}  // namespace velmor::cli
