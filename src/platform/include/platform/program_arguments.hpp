// The words the program was started with, as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace velmor::platform {

// main's arguments, the program's own name first. On Windows they are read from the system's
// UTF-16 command line (main's own are in the local code page, which cannot hold every name a
// folder may have); elsewhere they are argv as given.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace velmor::platform
