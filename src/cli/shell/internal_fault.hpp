// The end of the program for a fault of the program itself, which nothing a user supplies can
// cause: it is never reported as an ordinary error with an exit code.
#pragma once

#include <string_view>

namespace velmor::cli {

// Writes `message` and a line end to standard error and aborts.
[[noreturn]] void internal_fault(std::string_view message);

}  // namespace velmor::cli
