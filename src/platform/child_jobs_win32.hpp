// The job objects of this process's contained children, known by the child's process id, so that
// a process tree can be ended given only that id (kill_process_tree).
#pragma once

#ifdef _WIN32

namespace velmor::platform::win32 {

// Notes that the child `pid` runs in `job`, whose handle (and the child's, `process`) the child's
// object holds until it calls forget_child_job.
void remember_child_job(int pid, void* job, void* process);
void forget_child_job(int pid);

// Ends every process of the job that holds the child `pid` and waits for the child to end:
// whether `pid` was such a child.
bool end_child_job(int pid);

// The exit code of a process this program ends (as 128 + SIGKILL would read on Linux); a child
// that ends with it is reported with that exit code. os::end_this_process_at_once gives it too.
inline constexpr unsigned int kKilledExitCode = 137;

}  // namespace velmor::platform::win32

#endif
