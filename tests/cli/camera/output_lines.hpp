// A program's printed text cut into its lines, for the tests that read it line by line.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace velmor::test {

// The lines of the text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace velmor::test
