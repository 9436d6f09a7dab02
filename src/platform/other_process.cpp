#include "platform/other_process.hpp"

#ifdef _WIN32
#include "os/process.hpp"
#include "platform/win32_text.hpp"
#else
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"
#endif

namespace velmor::platform {

#ifdef _WIN32

bool process_running(int pid) {
  return !os::process_gone(pid);
}

Result<bool> process_runs_program(int /*pid*/, const std::filesystem::path& /*program*/) {
  return win32::not_in_windows_build("finding another process's program");
}

Result<std::vector<std::string>> process_arguments(int /*pid*/) {
  return win32::not_in_windows_build("reading another process's arguments");
}

Status ask_process_to_end(int /*pid*/) {
  return win32::not_in_windows_build("asking another process's group to end");
}

#else

namespace {

std::filesystem::path process_entry(int pid) {
  return std::filesystem::path("/proc") / std::to_string(pid);
}

}  // namespace

// The process's state is the first field after its name, which is in parentheses and may hold
// any byte, so it is found after the last ')' of /proc/<pid>/stat; Z is a zombie.
bool process_running(int pid) {
  const Result<std::string> stat = read_file(process_entry(pid) / "stat", 4096);
  if (!stat.ok()) return false;
  const std::size_t name_end = stat->rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat->size() ||
         (*stat)[name_end + 2] != 'Z';
}

// The system shows a program file replaced since the start (an update) with " (deleted)" after
// its path.
Result<bool> process_runs_program(int pid, const std::filesystem::path& program) {
  std::error_code error;
  const std::string exe = std::filesystem::read_symlink(process_entry(pid) / "exe", error).string();
  if (error) return os_error(error.value());
  const std::string wanted = program.string();
  return exe == wanted || exe == wanted + " (deleted)";
}

// /proc/<pid>/cmdline holds the arguments, each ended by a NUL byte.
Result<std::vector<std::string>> process_arguments(int pid) {
  VELMOR_TRY_ASSIGN(const std::string cmdline, read_file(process_entry(pid) / "cmdline", 1 << 16));
  std::vector<std::string> arguments = split_texts(cmdline, '\0');
  if (!arguments.empty() && arguments.back().empty()) arguments.pop_back();
  return arguments;
}

Status ask_process_to_end(int pid) {
  if (::getpgid(pid) == pid) {
    ::kill(-pid, SIGTERM);
  } else {
    ::kill(pid, SIGTERM);
  }
  return ok();
}

#endif

}  // namespace velmor::platform
