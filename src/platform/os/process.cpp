#include "os/process.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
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

std::uint64_t process_start_time(long pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return 0;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  const BOOL got = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  if (!got) return 0;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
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

// The 22nd field of /proc/<pid>/stat, counted after the command name, which is in parentheses and
// may itself hold blanks and parentheses.
std::uint64_t process_start_time(long pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) return 0;
  char text[1024];
  const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string stat(text, got);
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return 0;
  // Fields 3 onwards follow the parenthesis; the start time is field 22.
  for (int field = 3; field <= 22; ++field) {
    at = stat.find(' ', at + 1);
    if (at == std::string::npos) return 0;
  }
  std::uint64_t ticks = 0;
  for (std::size_t i = at + 1; i < stat.size() && stat[i] >= '0' && stat[i] <= '9'; ++i) {
    ticks = ticks * 10 + static_cast<std::uint64_t>(stat[i] - '0');
  }
  return ticks;
}

void end_this_process_at_once() {
  ::kill(::getpid(), SIGKILL);
}

#endif

}  // namespace velmor::os
