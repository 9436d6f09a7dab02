// Command dispatch: the command word chooses the handler, help is answered here.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// Every handler takes the words after the command word and returns an exit code or a failure.
using Handler = std::function<Result<int>(std::vector<std::string>)>;

struct CommandEntry {
  std::string_view word;  // matched whole, byte for byte, case-sensitive
  Handler handler;
};

// The command words and their handlers.
const std::vector<CommandEntry>& command_table();

// The Usage failure for a missing command word: the whole usage text.
Error missing_command_error();
// The Usage failure "{message}\n\n{usage text}".
Error unknown_command_error(std::string_view message);

// Takes the process arguments (the program's name first), records the command word, answers the
// help forms on standard output, and otherwise hands the remaining words to the command's
// handler, returning its result unchanged.
Result<int> dispatch_command(std::vector<std::string> args);

}  // namespace velmor::cli
