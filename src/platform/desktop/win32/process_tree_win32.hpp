// Ending this program together with every process it started, for quitting from the tray.
#pragma once

#ifdef _WIN32

namespace velmor::desktop::win32 {

// Puts this process in a job of its own, so that everything it starts from then on (the editor's
// browser, the server's runs) is in it, and only that: a process the user started elsewhere, or
// one this program's children handed the work to, is not. Where no job can be made or joined,
// nothing changes.
void contain_this_process_tree();

// Ends every other process of that job; without one, the processes this one started, and
// theirs. This process itself is left to its caller.
void end_this_process_tree();

}  // namespace velmor::desktop::win32

#endif
