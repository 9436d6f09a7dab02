#ifdef _WIN32

#include "process_tree_win32.hpp"

#include <windows.h>

#include <tlhelp32.h>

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

HANDLE program_job = nullptr;

// The other processes of the program's job, opened to be ended.
std::vector<HANDLE> open_job_members(HANDLE job) {
  std::vector<HANDLE> found;
  std::vector<unsigned char> storage(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                     4096 * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(storage.data());
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                 static_cast<DWORD>(storage.size()), nullptr)) {
    return found;
  }
  const DWORD self = GetCurrentProcessId();
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    const auto id = static_cast<DWORD>(list->ProcessIdList[i]);
    if (id == self) continue;
    if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id))
      found.push_back(process);
  }
  return found;
}

}  // namespace

void contain_this_process_tree() {
  if (program_job != nullptr) return;
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return;
  // Only a process started on purpose outside it (a detached run, meant to outlive the
  // program) leaves the job; everything else this program starts from now on stays in it.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !AssignProcessToJobObject(job, GetCurrentProcess())) {
    CloseHandle(job);
    return;
  }
  program_job = job;
}

void end_this_process_tree() {
  if (program_job != nullptr) {
    // A process of the job may start another while the others are ended: again until none is
    // left but this one (or none that can be ended).
    for (int round = 0; round < 64; ++round) {
      const std::vector<HANDLE> members = open_job_members(program_job);
      if (members.empty()) return;
      for (const HANDLE process : members) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, INFINITE);
        CloseHandle(process);
      }
    }
    return;
  }
  std::vector<HANDLE> below =
      open_descendants(GetCurrentProcessId(), creation_time(GetCurrentProcess()));
  // The farthest first, so no process is left to start another once its parent has gone.
  for (auto it = below.rbegin(); it != below.rend(); ++it) {
    TerminateProcess(*it, 1);
    CloseHandle(*it);
  }
}

}  // namespace velmor::desktop::win32

#endif
