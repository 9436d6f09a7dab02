#include "cli/shell/internal_fault.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmor::cli {

void internal_fault(std::string_view message) {
  const std::string line = std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace velmor::cli
