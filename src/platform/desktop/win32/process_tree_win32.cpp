#ifdef _WIN32

#include "process_tree_win32.hpp"

#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

namespace velmor::desktop::win32 {
namespace {

struct ProcessEntry {
  DWORD id = 0;
  DWORD parent = 0;
};

std::vector<ProcessEntry> running_processes() {
  std::vector<ProcessEntry> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    found.push_back(ProcessEntry{entry.th32ProcessID, entry.th32ParentProcessID});
  }
  CloseHandle(snapshot);
  return found;
}

ULONGLONG creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Every process below `root` (made at `root_created`), opened to be ended, the nearest first. A
// process made before the one its parent id names is no child of it: it outlived its own parent,
// whose id was given again.
std::vector<HANDLE> open_descendants(DWORD root, ULONGLONG root_created) {
  const std::vector<ProcessEntry> processes = running_processes();
  std::vector<HANDLE> found;
  std::vector<std::pair<DWORD, ULONGLONG>> parents{{root, root_created}};
  for (std::size_t next = 0; next < parents.size(); ++next) {
    const auto [parent, parent_created] = parents[next];
    for (const ProcessEntry& entry : processes) {
      if (entry.parent != parent || entry.id == root || entry.id == 0) continue;
      const HANDLE process =
          OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.id);
      if (process == nullptr) continue;
      const ULONGLONG created = creation_time(process);
      if (created == 0 || created < parent_created) {
        CloseHandle(process);
        continue;
      }
      found.push_back(process);
      parents.emplace_back(entry.id, created);
    }
  }
  return found;
}

// taskkill's exit status; nonzero when it did not run.
DWORD run_taskkill(DWORD pid) {
  std::wstring command = L"taskkill /T /F /PID " + std::to_wstring(pid);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process)) {
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

}  // namespace

void end_this_process_tree() {
  const DWORD self = GetCurrentProcessId();
  // A taskkill that ended the tree has ended this process too, so it returns only on failure.
  if (run_taskkill(self) == 0) return;
  std::vector<HANDLE> below = open_descendants(self, creation_time(GetCurrentProcess()));
  // The farthest first, so no process is left to start another once its parent has gone.
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    TerminateProcess(*it, 1);
    CloseHandle(*it);
  }
}

}  // namespace velmor::desktop::win32

#endif
