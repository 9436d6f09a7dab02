#include "platform/other_process.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
// winternl.h needs windows.h first.
#include <winternl.h>

#include <cstddef>

#include <memory>
#include <system_error>

#include "os/file_system.hpp"
#include "os/process.hpp"
#include "platform/win32_text.hpp"
#else
#include <signal.h>
#include <unistd.h>

#include <system_error>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "os/file_system.hpp"
#endif

namespace velmor::platform {

#ifdef _WIN32

bool process_running(int pid) {
  return !os::process_gone(pid);
}

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

Result<OwnedHandle> open_process(int pid, DWORD access) {
  HANDLE process = ::OpenProcess(access, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return win32::last_error();
  return OwnedHandle(process);
}

// The command line the process was started with, read from its process parameters as the
// system keeps them in its memory (its PEB, both as winternl.h gives them).
Result<std::wstring> command_line_of(HANDLE process) {
  using QueryCall = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const FARPROC found =
      ntdll == nullptr ? nullptr : ::GetProcAddress(ntdll, "NtQueryInformationProcess");
  if (found == nullptr) return win32::not_in_windows_build("reading another process's arguments");
  const auto query = reinterpret_cast<QueryCall>(reinterpret_cast<void*>(found));
  PROCESS_BASIC_INFORMATION basic{};
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) < 0) {
    return Error("the system did not say where the process keeps its arguments");
  }
  const auto read = [process](const void* at, void* into, std::size_t size) {
    SIZE_T got = 0;
    return ::ReadProcessMemory(process, at, into, size, &got) && got == size;
  };
  const auto* peb = reinterpret_cast<const char*>(basic.PebBaseAddress);
  const char* parameters = nullptr;
  UNICODE_STRING line{};
  if (!read(peb + offsetof(PEB, ProcessParameters), &parameters, sizeof parameters) ||
      !read(parameters + offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine), &line, sizeof line)) {
    return win32::last_error();
  }
  std::wstring text(line.Length / sizeof(wchar_t), L'\0');
  if (!text.empty() && !read(line.Buffer, text.data(), text.size() * sizeof(wchar_t))) {
    return win32::last_error();
  }
  return text;
}

}  // namespace

// The program file's full name as the system has it, compared as the file system compares
// names (without case), or as the same file where both can be looked at.
Result<bool> process_runs_program(int pid, const std::filesystem::path& program) {
  VELMOR_TRY_ASSIGN(const OwnedHandle process,
                    open_process(pid, PROCESS_QUERY_LIMITED_INFORMATION));
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(name.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, name.data(), &size)) {
      name.resize(size);
      break;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || name.size() > 32768) {
      return win32::last_error();
    }
    name.resize(name.size() * 2);
  }
  const std::wstring& wanted = program.native();
  if (::CompareStringOrdinal(name.data(), static_cast<int>(name.size()), wanted.data(),
                             static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL) {
    return true;
  }
  std::error_code error;
  return os::equivalent(std::filesystem::path(name), program, error) && !error;
}

Result<std::vector<std::string>> process_arguments(int pid) {
  VELMOR_TRY_ASSIGN(const OwnedHandle process,
                    open_process(pid, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ));
  VELMOR_TRY_ASSIGN(const std::wstring line, command_line_of(process.get()));
  return win32::command_line_words(line.c_str());
}

// Windows has no request to end that reaches a process of another console: the process is
// ended. One that is already gone is not reported, as on Linux.
Status ask_process_to_end(int pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ok();
  ::TerminateProcess(process, 143);
  ::CloseHandle(process);
  return ok();
}

#else

namespace {

std::filesystem::path process_entry(int pid) {
  return std::filesystem::path("/proc") / utf8_path(std::to_string(pid));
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
  const std::string exe = path_utf8(os::read_symlink(process_entry(pid) / "exe", error));
  if (error) return os_error(error.value());
  const std::string wanted = path_utf8(program);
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
