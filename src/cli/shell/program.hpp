// The program's entry: runs the command, prints a failure once, and chooses the exit code.
#pragma once

#include <string>
#include <vector>

#include "base/error.hpp"

namespace velmor::cli {

// The process exit code for a failure that reached the entry: 64 Usage, 7 Hardware,
// 69 Unavailable, 8 Refused, 4 when some member of its chain is an unreadable format or a TOML
// record failure, otherwise 3.
int exit_code_of(const Error& failure);

// Dispatches the process arguments (the program's name first). An exit code from the command is
// returned as is; a failure is written once to standard error as "error: " and its whole chain,
// and its kind chooses the exit code.
int program_entry(std::vector<std::string> args);

}  // namespace velmor::cli
