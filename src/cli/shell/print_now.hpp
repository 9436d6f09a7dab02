// A line on standard output that reaches its reader at once, for programs that print as they go
// while another program waits on their output (the address a server listens on, a banner).
#pragma once

#include <string_view>

namespace velmor::cli {

// The line and a line feed, flushed.
void print_line_now(std::string_view line);

}  // namespace velmor::cli
