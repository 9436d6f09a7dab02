// Starting a child on Windows: the program found as the system's shells find it, its command line
// quoted so that it reads back its arguments exactly (or given whole by the caller), only the
// handles meant for it inherited, and (unless detached) a job object of its own made before it runs
// a single instruction.
#ifdef _WIN32

#include "os/windows_api.hpp"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "child_jobs_win32.hpp"
#include "child_runs.hpp"
#include "os/error_text.hpp"
#include "platform/child_process.hpp"
#include "platform/command_line.hpp"
#include "platform/win32_text.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

std::wstring lowered(std::wstring text) {
  for (wchar_t& unit : text) unit = static_cast<wchar_t>(std::towlower(unit));
  return text;
}

bool is_file(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The extensions a program name without one is tried with: PATHEXT's, else the system's default.
std::vector<std::wstring> program_extensions() {
  const std::wstring list = win32::environment_wide("PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
  std::vector<std::wstring> extensions;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(L';', start);
    std::wstring piece = list.substr(start, end == std::wstring::npos ? end : end - start);
    if (!piece.empty()) extensions.push_back(lowered(std::move(piece)));
    if (end == std::wstring::npos) return extensions;
    start = end + 1;
  }
}

// `candidate` when it has an extension and is a file; else the first of it with one of PATHEXT's
// extensions added that is a file (so `claude` is claude.cmd, never the shell script beside it).
std::optional<fs::path> program_file(const fs::path& candidate) {
  if (candidate.has_extension() && is_file(candidate)) return candidate;
  for (const std::wstring& extension : program_extensions()) {
    fs::path with = candidate;
    with += extension;
    if (is_file(with)) return with;
  }
  return std::nullopt;
}

// The program file `name` names: the path itself, or with `search_path` and a bare name (no
// folder, no drive) the first match in PATH's folders, in their order.
std::optional<fs::path> find_program(const std::string& name, bool search_path) {
  const fs::path given(win32::wide_of(name));
  const bool bare = name.find_first_of("/\\:") == std::string::npos;
  if (!search_path || !bare) return program_file(given);
  const std::wstring path = win32::environment_wide("PATH").value_or(L"");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find(L';', start), path.size());
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
      folder = folder.substr(1, folder.size() - 2);
    }
    if (folder.empty()) continue;
    if (std::optional<fs::path> found = program_file(fs::path(folder) / given)) return found;
  }
  return std::nullopt;
}

// The name of an environment block entry "NAME=value"; a name may itself start with '=' (the
// system's "=C:=C:\work" entries for each drive's folder).
std::wstring_view entry_name(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The child's environment block: this process's, less the tether variable, the names `removed`
// holds and those `extra` sets (names compared without case, as the system does), then `extra`;
// sorted by name, as the system keeps it.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& extra,
                               const std::vector<std::string>& removed) {
  std::vector<std::wstring> dropped{win32::wide_of(kTetherVariable)};
  for (const std::string& name : removed) dropped.push_back(win32::wide_of(name));
  for (const auto& pair : extra) dropped.push_back(win32::wide_of(pair.first));
  std::vector<std::wstring> entries;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view name = entry_name(entry);
      if (std::none_of(dropped.begin(), dropped.end(),
                       [&](const std::wstring& gone) { return same_name(name, gone); })) {
        entries.emplace_back(entry);
      }
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : extra) entries.push_back(win32::wide_of(name + "=" + value));
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const std::wstring_view left = entry_name(a);
    const std::wstring_view right = entry_name(b);
    return ::CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

// The handles made for one start, all closed when it is done: the child's inheritable copies, and
// this process's ends of the pipes until they are taken.
class StartHandles {
 public:
  StartHandles() = default;
  StartHandles(const StartHandles&) = delete;
  StartHandles& operator=(const StartHandles&) = delete;
  ~StartHandles() {
    for (HANDLE handle : made_) ::CloseHandle(handle);
  }

  // An inheritable copy of `handle` for the child; null when it cannot be made.
  HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    return keep(copy);
  }

  // The null device, for reading or writing, inheritable; null when it cannot be opened.
  HANDLE null_device(bool input) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE device =
        ::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    return device == INVALID_HANDLE_VALUE ? nullptr : keep(device);
  }

  // A pipe: the child's end, inheritable, into `child_end` and this process's, not inheritable,
  // into `own_end`; 0 or the errno of what failed.
  int pipe(bool child_reads, HANDLE& child_end, HANDLE& own_end) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) {
      return os::errno_from_windows(::GetLastError());
    }
    keep(read_end);
    keep(write_end);
    child_end = child_reads ? read_end : write_end;
    own_end = child_reads ? write_end : read_end;
    if (!::SetHandleInformation(child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return os::errno_from_windows(::GetLastError());
    }
    return 0;
  }

  // This process's end of a pipe as a C-runtime descriptor, which then owns it; -1 for none.
  int take_descriptor(HANDLE own_end, bool writes) {
    if (own_end == nullptr) return -1;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(own_end),
                                     (writes ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd >= 0) made_.erase(std::find(made_.begin(), made_.end(), own_end));
    return fd;
  }

 private:
  HANDLE keep(HANDLE handle) {
    made_.push_back(handle);
    return handle;
  }
  std::vector<HANDLE> made_;
};

// One of the child's standard streams: the handle it gets, and this process's end of its pipe.
struct StreamEnds {
  HANDLE child = nullptr;
  HANDLE own = nullptr;
};

// Standard stream `number` (0, 1, 2) of the child: the open file `file` when it is not -1, else
// as `kind` says. 0 or the errno of making its pipe.
int stream_for(StartHandles& handles, int number, ChildStream kind, int file, StreamEnds& ends) {
  const bool input = number == 0;
  if (kind == ChildStream::pipe) {
    if (const int rc = handles.pipe(input, ends.child, ends.own)) return rc;
  }
  if (file >= 0) {
    ends.child = handles.inheritable(reinterpret_cast<HANDLE>(::_get_osfhandle(file)));
  } else if (kind == ChildStream::console) {
    const DWORD which = number == 0   ? STD_INPUT_HANDLE
                        : number == 1 ? STD_OUTPUT_HANDLE
                                      : STD_ERROR_HANDLE;
    ends.child = handles.inheritable(::GetStdHandle(which));
  }
  // A stream with nowhere to go (no console to share) reads or writes nothing.
  if (ends.child == nullptr) ends.child = handles.null_device(input);
  return 0;
}

// The attribute that limits what the child inherits to `handles`.
class InheritedList {
 public:
  explicit InheritedList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<std::uint64_t[]>(size / sizeof(std::uint64_t) + 1);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  InheritedList(const InheritedList&) = delete;
  InheritedList& operator=(const InheritedList&) = delete;
  ~InheritedList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<std::uint64_t[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// A job whose processes all end when its last handle is closed, and from which a process may
// only leave when it asks to be started outside it (a detached child); null when one cannot be
// made, and the child then runs without it.
HANDLE make_job() {
  HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job);
    return nullptr;
  }
  return job;
}

// Whether this process is attached to a console. A console program started by one that has none
// would be given a console window of its own; the child is then started without one, since it
// could only share this process's streams, not a console.
bool has_console() {
  DWORD process = 0;
  return ::GetConsoleProcessList(&process, 1) != 0;
}

// The system error the last start on this thread met, and the program it named: the error number
// a start returns keeps only a rough sense of it (a program of the wrong format is EIO).
thread_local DWORD last_start_error = ERROR_SUCCESS;
thread_local std::string last_start_subject;

int start_failed(DWORD code, std::string subject) {
  last_start_error = code;
  last_start_subject = std::move(subject);
  return os::errno_from_windows(code);
}

bool is_batch_script(const fs::path& program) {
  const std::wstring extension = lowered(program.extension().wstring());
  return extension == L".bat" || extension == L".cmd";
}

}  // namespace

std::string start_failure_words(int rc) {
  if (last_start_error == ERROR_SUCCESS) return os::error_text(rc);
  return win32::system_error_text(last_start_error, last_start_subject);
}

int ContainedChild::launch(const ChildSpec& spec, ContainedChild& child) {
  last_start_error = ERROR_SUCCESS;
  if (spec.argv.empty()) return EINVAL;
  const std::optional<fs::path> program = find_program(spec.argv[0], spec.search_path);
  if (!program) return start_failed(ERROR_FILE_NOT_FOUND, spec.argv[0]);
  fs::path application = *program;
  std::string line;
  if (spec.verbatim_command_line) {
    line = *spec.verbatim_command_line;
  } else if (is_batch_script(*program)) {
    // The system would run the script through the interpreter anyway, quoting nothing for it.
    application = win32::command_interpreter();
    const std::vector<std::string> arguments(spec.argv.begin() + 1, spec.argv.end());
    std::optional<std::string> batch =
        batch_command_line("cmd.exe", win32::utf8_of_wide(program->wstring()), arguments);
    if (!batch) return EINVAL;
    line = std::move(*batch);
  } else {
    line = windows_command_line(spec.argv);
  }
  std::wstring command_line = win32::wide_of(line);

  StartHandles handles;
  std::array<StreamEnds, 3> streams;
  const bool to_file = spec.output_file >= 0;
  if (int rc = stream_for(handles, 0, spec.input, -1, streams[0])) return rc;
  if (int rc = stream_for(handles, 1, spec.output, spec.output_file, streams[1])) return rc;
  if (int rc = stream_for(handles, 2, spec.errors, to_file ? spec.output_file : spec.errors_file,
                          streams[2])) {
    return rc;
  }
  for (const StreamEnds& stream : streams) {
    if (stream.child == nullptr) return os::errno_from_windows(::GetLastError());
  }
  const InheritedList inherited({streams[0].child, streams[1].child, streams[2].child});
  if (inherited.get() == nullptr) return os::errno_from_windows(::GetLastError());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams[0].child;
  startup.StartupInfo.hStdOutput = streams[1].child;
  startup.StartupInfo.hStdError = streams[2].child;
  startup.lpAttributeList = inherited.get();

  HANDLE job = spec.detached ? nullptr : make_job();
  std::wstring environment = environment_block(spec.environment, spec.removed_environment);
  std::wstring folder;
  if (!spec.folder.empty()) {
    std::error_code error;
    folder = fs::absolute(spec.folder, error).wstring();
    if (error) return ENOENT;
  }
  // A group of its own (the one console event it receives is Ctrl+Break); held before its first
  // instruction until it is in its job, so nothing it starts can be outside the job.
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                CREATE_NEW_PROCESS_GROUP | (job != nullptr ? CREATE_SUSPENDED : 0) |
                (has_console() ? 0 : CREATE_NO_WINDOW);
  PROCESS_INFORMATION started{};
  const auto create = [&](DWORD with) {
    return ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, with,
                            environment.data(), folder.empty() ? nullptr : folder.c_str(),
                            &startup.StartupInfo, &started);
  };
  // A detached child leaves the job this process may be in; a job that allows no leaving keeps it.
  bool created = create(spec.detached ? flags | CREATE_BREAKAWAY_FROM_JOB : flags);
  if (!created && spec.detached && ::GetLastError() == ERROR_ACCESS_DENIED) created = create(flags);
  if (!created) {
    const int rc = start_failed(::GetLastError(), win32::utf8_of_wide(application.wstring()));
    if (job != nullptr) ::CloseHandle(job);
    return rc;
  }
  if (job != nullptr && !::AssignProcessToJobObject(job, started.hProcess)) {
    ::CloseHandle(job);
    job = nullptr;
  }
  if ((flags & CREATE_SUSPENDED) != 0) ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);

  child.pid_ = static_cast<int>(started.dwProcessId);
  child.process_ = started.hProcess;
  child.job_ = job;
  if (job != nullptr) win32::remember_child_job(child.pid_, job, started.hProcess);
  child.input_ = handles.take_descriptor(streams[0].own, true);
  child.output_ = handles.take_descriptor(streams[1].own, false);
  child.errors_ = handles.take_descriptor(streams[2].own, false);
  return 0;
}

}  // namespace velmor::platform

#endif
