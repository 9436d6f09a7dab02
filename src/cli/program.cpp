/*
 * Prints a usage line when a command word is given, otherwise an error with code 64.
 */
#include "cli/program.hpp"

#include <cstdio>

namespace velmor::cli {

int program_entry(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fputs("error: no command given\n", stderr);
    return 64;
  }
  std::puts("usage: velmor <command>");
  return 0;
}

}  // namespace velmor::cli
