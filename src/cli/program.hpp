// The program's entry: dispatches the command word and prints a failure once.
#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

// Runs the command named by args[1] with the words after it; returns the process exit code.
int program_entry(const std::vector<std::string>& args);

}  // namespace velmor::cli
