#include "cli/shell/print_now.hpp"

#include <cstdio>

namespace velmor::cli {

void print_line_now(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace velmor::cli
