// How a command that takes no stop signals of its own ends on Ctrl+C.
#pragma once

namespace velmor::os {

// From here on, Ctrl+C and Ctrl+Break end a Windows program that has no handler of its own for
// them (one set later, such as the follow loop's, comes first) with a failing status,
// STATUS_CONTROL_C_EXIT, after a line on standard error saying it was stopped; the console's own
// default ends some hosts' programs (Wine's) with status 0, as though the command had finished.
// Nothing on Linux, where SIGINT's default action already ends the process as stopped.
void end_failing_on_console_interrupt();

}  // namespace velmor::os
