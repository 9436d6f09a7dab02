#include "os/process.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velmor::os {

#ifdef _WIN32

long this_process_id() {
  return static_cast<long>(GetCurrentProcessId());
}

// An id no process has cannot be opened (ERROR_INVALID_PARAMETER); one that is denied belongs to
// a live process. A process that has ended but is still held open by another keeps its id until
// the last handle goes, and reports its exit code.
bool process_gone(long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

// 137 is the code a process this program kills ends with (as 128 + SIGKILL reads on Linux), which
// a parent of ours reports as killed by SIGKILL.
void end_this_process_at_once() {
  TerminateProcess(GetCurrentProcess(), 137);
}

#else

long this_process_id() {
  return static_cast<long>(::getpid());
}

bool process_gone(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void end_this_process_at_once() {
  ::kill(::getpid(), SIGKILL);
}

#endif

}  // namespace velmor::os
