// Runs the built program's `velmor mcp` with given words in a test's own folder.
#pragma once

#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::test {

inline ProgramOutput mcp_in(const TempFolder& folder, std::vector<std::string> words) {
  words.insert(words.begin(), "mcp");
  return run_program_in(folder.path().string(), words);
}

}  // namespace velmor::test
