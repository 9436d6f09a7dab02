// Ending this program together with every process it started, for quitting from the tray.
#pragma once

#ifdef _WIN32

namespace velmor::desktop::win32 {

// Runs `taskkill /T /F /PID <this process>`, which ends the program's whole tree. Where taskkill
// cannot end a tree (it is missing, or is one without /T, as Wine's is), the processes this one
// started, and theirs, are ended here instead; this process itself is left to its caller.
void end_this_process_tree();

}  // namespace velmor::desktop::win32

#endif
