// Writing to a reader that went away. On POSIX systems such a write raises SIGPIPE, which ends the
// program unless it is ignored; once it is, the write fails with EPIPE like any other write error.
#pragma once

namespace velmor::platform {

// Makes a write to a pipe or socket whose reader has gone fail with an error instead of ending
// this process. Windows raises no such signal (the write fails there already): nothing to do.
void ignore_broken_pipe_signal();

}  // namespace velmor::platform
