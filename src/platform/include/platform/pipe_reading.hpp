// Reading the output pipes of a child process.
#pragma once

#include <string>

namespace velmor::platform {

// Reads the two pipes `output` and `errors` to their ends side by side, into `out` and `err`, so
// that a child that fills one while the other is read never stalls. Each pipe is closed once it
// ends (or fails).
void read_two_pipes(int output, int errors, std::string& out, std::string& err);

}  // namespace velmor::platform
