/*
 * Hands the arguments, argv[0] included, to program_entry and returns its exit code.
 */
#include <string>
#include <vector>

#include "cli/program.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return velmor::cli::program_entry(args);
}
