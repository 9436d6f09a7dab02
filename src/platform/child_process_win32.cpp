// The Windows body of child processes; the POSIX one is child_process.cpp, and the start itself
// is child_launch_win32.cpp. A child's group is its job object: ending the job ends the child and
// everything it started, and closing the job's last handle (this process's, whenever it ends)
// does the same.
#ifdef _WIN32

#include "platform/child_process.hpp"

#include "os/windows_api.hpp"

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/fd_io.hpp"
#include "child_jobs_win32.hpp"
#include "child_runs.hpp"
#include "os/file.hpp"
#include "platform/win32_text.hpp"

namespace velmor::platform {
namespace win32 {
namespace {

struct HeldJob {
  HANDLE job = nullptr;
  HANDLE process = nullptr;
};

std::mutex jobs_lock;
std::map<int, HeldJob>& held_jobs() {
  static std::map<int, HeldJob> jobs;
  return jobs;
}

}  // namespace

void remember_child_job(int pid, void* job, void* process) {
  const std::lock_guard lock(jobs_lock);
  held_jobs()[pid] = {job, process};
}

void forget_child_job(int pid) {
  const std::lock_guard lock(jobs_lock);
  held_jobs().erase(pid);
}

bool end_child_job(int pid) {
  const std::lock_guard lock(jobs_lock);
  const auto found = held_jobs().find(pid);
  if (found == held_jobs().end()) return false;
  ::TerminateJobObject(found->second.job, kKilledExitCode);
  ::WaitForSingleObject(found->second.process, INFINITE);
  return true;
}

}  // namespace win32

namespace {

// Windows ends a process by no signal: a child this process ends has the exit code the kill gave
// it, and is reported with that code, as the system reports it.
ChildEnd killed_end() {
  return {ChildEnd::Kind::exited, static_cast<int>(win32::kKilledExitCode)};
}

// How a process ended, from its exit code; a code of 0xC0000000 and above (an exception that
// ended it) reads as a negative number. An end whose code cannot be read counts as unknown.
ChildEnd end_of(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return {ChildEnd::Kind::signalled, 0};
  return {ChildEnd::Kind::exited, static_cast<int>(code)};
}

// A child that cannot be waited for counts as ended without success.
ChildEnd unknown_end() {
  return {ChildEnd::Kind::signalled, 0};
}

DWORD wait_milliseconds(std::chrono::milliseconds limit) {
  const auto count = std::max<std::int64_t>(limit.count(), 0);
  return static_cast<DWORD>(std::min<std::int64_t>(count, INFINITE - 1));
}

void close_fd(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

}  // namespace

ContainedChild::ContainedChild(ContainedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      errors_(std::exchange(other.errors_, -1)),
      end_(std::exchange(other.end_, std::nullopt)),
      reaped_(std::exchange(other.reaped_, false)),
      process_(std::exchange(other.process_, nullptr)),
      job_(std::exchange(other.job_, nullptr)) {}

ContainedChild& ContainedChild::operator=(ContainedChild&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
    errors_ = std::exchange(other.errors_, -1);
    end_ = std::exchange(other.end_, std::nullopt);
    reaped_ = std::exchange(other.reaped_, false);
    process_ = std::exchange(other.process_, nullptr);
    job_ = std::exchange(other.job_, nullptr);
  }
  return *this;
}

ContainedChild::~ContainedChild() {
  release();
}

void ContainedChild::release() {
  if (process_ != nullptr) kill_group();
  close_fd(input_);
  close_fd(output_);
  close_fd(errors_);
  if (job_ != nullptr) {
    win32::forget_child_job(pid_);
    ::CloseHandle(job_);
    job_ = nullptr;
  }
  if (process_ != nullptr) ::CloseHandle(process_);
  process_ = nullptr;
  pid_ = -1;
}

void ContainedChild::disown() {
  if (job_ != nullptr) {
    // Closing the job would end the child: it is let go of first.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION none{};
    ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &none, sizeof none);
    win32::forget_child_job(pid_);
    ::CloseHandle(job_);
    job_ = nullptr;
  }
  if (process_ != nullptr) ::CloseHandle(process_);
  process_ = nullptr;
  release();
}

void ContainedChild::close_input() {
  close_fd(input_);
}

Result<std::optional<ChildEnd>> ContainedChild::try_wait() {
  if (end_ || process_ == nullptr) return end_;
  switch (::WaitForSingleObject(process_, 0)) {
    case WAIT_OBJECT_0:
      end_ = end_of(process_);
      return end_;
    case WAIT_TIMEOUT:
      return std::optional<ChildEnd>();
    default:
      return win32::last_error();
  }
}

ChildEnd ContainedChild::wait() {
  if (!end_) {
    const bool ended =
        process_ != nullptr && ::WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0;
    end_ = ended ? end_of(process_) : unknown_end();
  }
  return *end_;
}

Result<ChildEnd> ContainedChild::wait_checked() {
  if (!end_) {
    if (process_ == nullptr) return os_error(ECHILD);
    if (::WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return win32::last_error();
    end_ = end_of(process_);
  }
  return *end_;
}

std::optional<ChildEnd> ContainedChild::wait_for(std::chrono::milliseconds limit) {
  if (!end_ && process_ != nullptr) {
    const DWORD waited = ::WaitForSingleObject(process_, wait_milliseconds(limit));
    if (waited == WAIT_OBJECT_0) end_ = end_of(process_);
    if (waited == WAIT_FAILED) end_ = unknown_end();
  }
  return end_;
}

void ContainedChild::kill_group() {
  if (process_ == nullptr || reaped_) return;
  const bool running = ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
  // The job holds whatever the child started, even after the child itself has ended.
  if (job_ != nullptr) {
    ::TerminateJobObject(job_, win32::kKilledExitCode);
  } else if (running) {
    ::TerminateProcess(process_, win32::kKilledExitCode);
  }
  ::WaitForSingleObject(process_, INFINITE);
  reaped_ = true;
  if (!end_) end_ = running ? killed_end() : end_of(process_);
}

void ContainedChild::terminate_group() {
  if (process_ == nullptr || reaped_) return;
  // Ctrl+Break reaches the child's group when both share a console; a child that has none, or
  // does not end on it, is ended with its job.
  constexpr std::chrono::milliseconds kGrace{5000};
  const bool asked = ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_)) != 0;
  if (asked && ::WaitForSingleObject(process_, wait_milliseconds(kGrace)) == WAIT_OBJECT_0) {
    reaped_ = true;
    if (!end_) end_ = end_of(process_);
    return;
  }
  kill_group();
}

void kill_process_tree(int pid) {
  if (pid <= 0 || win32::end_child_job(pid)) return;
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, win32::kKilledExitCode);
  ::WaitForSingleObject(process, INFINITE);
  ::CloseHandle(process);
}

// Written on the pipe's handle itself, so that a closed far end is the system's broken pipe
// (EPIPE) whatever the C runtime would make of it.
int write_to_child(int fd, std::string_view bytes) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), size, &written, nullptr)) {
      return os::errno_from_windows(::GetLastError());
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

Result<std::filesystem::path> own_executable() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (size == 0) return win32::last_error();
    if (size < name.size()) {
      name.resize(size);
      return std::filesystem::path(name);
    }
    name.resize(name.size() * 2);
  }
}

// Windows keeps a running program's file from being removed or written over: its name reaches it.
Result<std::filesystem::path> own_executable_to_start() {
  return own_executable();
}

namespace {

// Reads a pipe to its end on a thread of its own, so that a child filling both of its pipes is
// never stopped by the one not being read; read in place when no thread can be had.
class PipeDrain {
 public:
  PipeDrain(int fd, std::string& into) : fd_(fd), into_(into) {
    if (fd_ < 0) return;
    try {
      thread_ = std::thread([this] { read_to_end_fd(fd_, into_); });
    } catch (const std::system_error&) {
    }
  }
  PipeDrain(const PipeDrain&) = delete;
  PipeDrain& operator=(const PipeDrain&) = delete;
  ~PipeDrain() { finish(); }

  // Waits for the end of the pipe; once every process that held its other end is gone, it comes.
  void finish() {
    if (thread_.joinable()) {
      thread_.join();
    } else if (fd_ >= 0) {
      read_to_end_fd(fd_, into_);
    }
    fd_ = -1;
  }

  // Stops a read that waits for a writer outside the child's job.
  void cancel() const {
    if (fd_ >= 0) ::CancelIoEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)), nullptr);
  }

 private:
  int fd_;
  std::string& into_;
  std::thread thread_;
};

}  // namespace

CapturedRun run_child_capturing(ChildSpec spec, std::chrono::milliseconds limit) {
  spec = capturing_spec(std::move(spec));
  CapturedRun run;
  ContainedChild child;
  if (const int rc = ContainedChild::launch(spec, child)) {
    run.end = not_started_end(rc);
    return run;
  }
  const std::optional<ChildEnd> end = [&] {
    PipeDrain output(child.output_, run.output);
    PipeDrain errors(child.errors_, run.errors);
    std::optional<ChildEnd> ended = child.wait_for(limit);
    // Whatever it left running in its job goes with it; what is in the pipes stays.
    child.kill_group();
    if (child.job_ == nullptr) {
      output.cancel();
      errors.cancel();
    }
    output.finish();
    errors.finish();
    return ended;
  }();
  run.end = end ? *end : ChildEnd{ChildEnd::Kind::timed_out, 0};
  return run;
}

}  // namespace velmor::platform

#endif
