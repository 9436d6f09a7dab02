// The POSIX body of child processes; the Windows one is child_process_win32.cpp.
#include "platform/child_process.hpp"

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "base/error.hpp"
#include "base/fd_io.hpp"
#include "base/path_text.hpp"
#include "child_runs.hpp"
#include "os/error_text.hpp"
#include "os/file_system.hpp"

extern char** environ;

namespace velmor::platform {
namespace {

using Clock = std::chrono::steady_clock;

ChildEnd end_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return {ChildEnd::Kind::exited, info.si_status};
  return {ChildEnd::Kind::signalled, info.si_status};
}

int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)) : 0;
}

// Whether `pid` has ended, waiting for it with `block`: how it ended, none while it runs, or the
// errno of asking. The child is left unreaped, so its id (and its group's) stays taken until the
// group has been killed.
Result<std::optional<ChildEnd>> look_at(pid_t pid, bool block) {
  for (;;) {
    siginfo_t info{};
    const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, flags) == 0) {
      if (info.si_pid == 0) return std::optional<ChildEnd>();
      return std::optional<ChildEnd>(end_of(info));
    }
    if (errno != EINTR) return os_error(errno);
  }
}

ChildEnd end_of_status(int status) {
  if (WIFEXITED(status)) return {ChildEnd::Kind::exited, WEXITSTATUS(status)};
  return {ChildEnd::Kind::signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// A child that cannot be waited for counts as ended without success.
ChildEnd unknown_end() {
  return {ChildEnd::Kind::signalled, 0};
}

// Waits for `pid` until `deadline`: how it ended, or none when the deadline passed first.
std::optional<ChildEnd> wait_until(pid_t pid, Clock::time_point deadline) {
  // A pidfd turns readable when the child ends; kernels without it are polled every few ms.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::optional<ChildEnd> end;
  for (;;) {
    Result<std::optional<ChildEnd>> looked = look_at(pid, false);
    if (!looked.ok()) {
      end = unknown_end();
      break;
    }
    if (*looked) {
      end = *looked;
      break;
    }
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) break;
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      ::poll(&entry, 1, timeout);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 5)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  return end;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int take_fd(int& fd) {
  const int taken = fd;
  fd = -1;
  return taken;
}

// A pipe made for a child, both ends close-on-exec and above the standard streams (so moving a
// child's end onto 0, 1 or 2 never lands on another end). Closes what it still holds.
struct ChildPipe {
  std::array<int, 2> ends{-1, -1};  // read, write

  ChildPipe() = default;
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;
  ~ChildPipe() {
    close_fd(ends[0]);
    close_fd(ends[1]);
  }

  int open() {
    int made[2];
    if (::pipe2(made, O_CLOEXEC) != 0) return errno;
    for (int i = 0; i < 2; ++i) {
      ends[i] = made[i];
      if (ends[i] > 2) continue;
      const int lifted = ::fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
      const int error = errno;
      ::close(ends[i]);
      ends[i] = lifted;
      if (lifted < 0) return error;
    }
    return 0;
  }
};

// The environment of a child: this process's, less the tether variable, the names `removed`
// holds and the names `extra` sets, then `extra`.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& extra,
    const std::vector<std::string>& removed) {
  const auto replaced = [&extra, &removed](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == kTetherVariable) return true;
    if (std::find(removed.begin(), removed.end(), name) != removed.end()) return true;
    return std::any_of(extra.begin(), extra.end(),
                       [name](const auto& pair) { return pair.first == name; });
  };
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!replaced(*entry)) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Standard stream `fd` of the child: the pipe end `end`, or /dev/null when it is -1.
  int stream(int fd, int end) {
    if (end >= 0) return ::posix_spawn_file_actions_adddup2(&actions_, end, fd);
    const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
    return ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0);
  }

  // Keeps `fd` open across the exec at the same number (a dup2 onto itself clears its
  // close-on-exec flag).
  int keep(int fd) { return ::posix_spawn_file_actions_adddup2(&actions_, fd, fd); }

  int folder(const std::filesystem::path& folder) {
    if (folder.empty()) return 0;
    return ::posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
  }

  // A group of its own (or a session with `detached`); default signal handling and no blocked
  // signals, whatever the caller had.
  int attributes(bool detached) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (detached) {
      flags |= POSIX_SPAWN_SETSID;
    } else {
      ::posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    return ::posix_spawnattr_setflags(&attributes_, flags);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

}  // namespace

std::string start_failure_words(int rc) {
  return os::error_text(rc);
}

int ContainedChild::launch(const ChildSpec& spec, ContainedChild& child) {
  if (spec.argv.empty()) return EINVAL;
  ChildPipe input;
  ChildPipe output;
  ChildPipe errors;
  ChildPipe tether;
  const bool tethered = spec.tethered && !spec.detached;
  if (spec.input == ChildStream::pipe) {
    if (int rc = input.open()) return rc;
  }
  if (spec.output == ChildStream::pipe) {
    if (int rc = output.open()) return rc;
  }
  if (spec.errors == ChildStream::pipe) {
    if (int rc = errors.open()) return rc;
  }
  if (tethered) {
    if (int rc = tether.open()) return rc;
  }

  SpawnSetup setup;
  int rc = setup.attributes(spec.detached);
  if (rc == 0 && spec.input != ChildStream::console) rc = setup.stream(0, input.ends[0]);
  const bool to_file = spec.output_file >= 0;
  if (rc == 0 && (to_file || spec.output != ChildStream::console)) {
    rc = setup.stream(1, to_file ? spec.output_file : output.ends[1]);
  }
  const int errors_to = to_file ? spec.output_file : spec.errors_file;
  if (rc == 0 && (errors_to >= 0 || spec.errors != ChildStream::console)) {
    rc = setup.stream(2, errors_to >= 0 ? errors_to : errors.ends[1]);
  }
  if (rc == 0 && tethered) rc = setup.keep(tether.ends[0]);
  if (rc == 0) rc = setup.folder(spec.folder);
  if (rc != 0) return rc;

  std::vector<std::pair<std::string, std::string>> extra = spec.environment;
  if (tethered) extra.emplace_back(kTetherVariable, std::to_string(tether.ends[0]));
  std::vector<std::string> environment = child_environment(extra, spec.removed_environment);
  std::vector<std::string> words = spec.argv;
  std::vector<char*> args = pointers_to(words);
  std::vector<char*> envp = pointers_to(environment);

  pid_t pid = 0;
  rc = spec.search_path ? ::posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(),
                                         args.data(), envp.data())
                        : ::posix_spawn(&pid, args[0], setup.actions(), setup.attributes(),
                                        args.data(), envp.data());
  if (rc != 0) return rc;

  child.pid_ = pid;
  child.input_ = take_fd(input.ends[1]);
  child.output_ = take_fd(output.ends[0]);
  child.errors_ = take_fd(errors.ends[0]);
  child.tether_ = take_fd(tether.ends[1]);
  return 0;
}

ContainedChild::ContainedChild(ContainedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      errors_(std::exchange(other.errors_, -1)),
      tether_(std::exchange(other.tether_, -1)),
      end_(std::exchange(other.end_, std::nullopt)),
      reaped_(std::exchange(other.reaped_, false)) {}

ContainedChild& ContainedChild::operator=(ContainedChild&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    input_ = std::exchange(other.input_, -1);
    output_ = std::exchange(other.output_, -1);
    errors_ = std::exchange(other.errors_, -1);
    tether_ = std::exchange(other.tether_, -1);
    end_ = std::exchange(other.end_, std::nullopt);
    reaped_ = std::exchange(other.reaped_, false);
  }
  return *this;
}

ContainedChild::~ContainedChild() {
  release();
}

void ContainedChild::release() {
  if (pid_ > 0) kill_group();
  close_fd(input_);
  close_fd(output_);
  close_fd(errors_);
  close_fd(tether_);
  pid_ = -1;
}

void ContainedChild::disown() {
  pid_ = -1;
  release();
}

void ContainedChild::close_input() {
  close_fd(input_);
}

Result<std::optional<ChildEnd>> ContainedChild::try_wait() {
  if (end_ || pid_ <= 0) return end_;
  Result<std::optional<ChildEnd>> looked = look_at(pid_, false);
  if (looked.ok()) end_ = *looked;
  return looked;
}

ChildEnd ContainedChild::wait() {
  if (!end_) {
    Result<std::optional<ChildEnd>> looked = look_at(pid_, true);
    end_ = looked.ok() && *looked ? **looked : unknown_end();
  }
  return *end_;
}

Result<ChildEnd> ContainedChild::wait_checked() {
  if (!end_) {
    Result<std::optional<ChildEnd>> looked = look_at(pid_, true);
    if (!looked.ok()) return looked.error();
    if (!*looked) return os_error(ECHILD);
    end_ = **looked;
  }
  return *end_;
}

std::optional<ChildEnd> ContainedChild::wait_for(std::chrono::milliseconds limit) {
  if (!end_) end_ = wait_until(pid_, Clock::now() + limit);
  return end_;
}

void ContainedChild::kill_group() {
  if (pid_ <= 0 || reaped_) return;
  // The child is reaped only after this, so the group's id cannot have been taken by another.
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (!end_) end_ = got == pid_ ? end_of_status(status) : unknown_end();
}

void ContainedChild::terminate_group() {
  if (pid_ <= 0 || reaped_) return;
  // As in kill_group, the group's id stays this child's until it is reaped below.
  if (::kill(-pid_, SIGTERM) != 0) ::kill(pid_, SIGTERM);
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (!end_) end_ = got == pid_ ? end_of_status(status) : unknown_end();
}

void kill_process_tree(int pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

int write_to_child(int fd, std::string_view bytes) {
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  const int rc = write_all_fd(fd, bytes);
  if (rc == EPIPE) {
    // The signal that write raised is pending on this thread: take it before unblocking.
    const timespec now{};
    while (::sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return rc;
}

Result<std::filesystem::path> own_executable() {
  std::error_code error;
  std::filesystem::path path = os::read_symlink("/proc/self/exe", error);
  if (error) return os_error(error.value());
  return path;
}

Result<std::filesystem::path> own_executable_to_start() {
  constexpr const char* kRunning = "/proc/self/exe";
  VELMOR_TRY_ASSIGN(std::filesystem::path path, own_executable());
  struct stat named {};
  struct stat running {};
  if (::stat(path.c_str(), &named) == 0 && ::stat(kRunning, &running) == 0 &&
      named.st_dev == running.st_dev && named.st_ino == running.st_ino) {
    return path;
  }
  // Started from this link, a child runs the very file this process runs, removed or not.
  return utf8_path(kRunning);
}

CapturedRun run_child_capturing(ChildSpec spec, std::chrono::milliseconds limit) {
  spec = capturing_spec(std::move(spec));
  CapturedRun run;
  ContainedChild child;
  if (const int rc = ContainedChild::launch(spec, child)) {
    run.end = not_started_end(rc);
    return run;
  }
  const Clock::time_point deadline = Clock::now() + limit;
  // Readable when the child ends; without it (an old kernel) the child is looked at every few ms.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0));
  std::array<std::string*, 2> sinks{&run.output, &run.errors};
  std::array<int, 2> pipes{child.output_, child.errors_};
  bool ended = false;
  while (pipes[0] >= 0 || pipes[1] >= 0 || !ended) {
    if (!ended) {
      Result<std::optional<ChildEnd>> looked = child.try_wait();
      if (!looked.ok() || *looked) {
        // Whatever it left running in its group goes with it; what is in the pipes stays.
        child.kill_group();
        ended = true;
        if (pidfd >= 0) ::close(pidfd);
        pidfd = -1;
        continue;
      }
    }
    int timeout = poll_timeout(deadline);
    if (timeout == 0) break;
    if (!ended && pidfd < 0) timeout = std::min(timeout, 5);
    std::array<pollfd, 3> entries{};
    nfds_t count = 0;
    for (int fd : pipes) {
      if (fd >= 0) entries[count++] = {fd, POLLIN, 0};
    }
    if (pidfd >= 0) entries[count++] = {pidfd, POLLIN, 0};
    if (::poll(entries.data(), count, timeout) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < pipes.size(); ++i) {
      if (pipes[i] < 0) continue;
      const auto entry = std::find_if(entries.begin(), entries.begin() + count,
                                      [&](const pollfd& e) { return e.fd == pipes[i]; });
      if (entry->revents == 0) continue;
      char chunk[8192];
      const ssize_t got = ::read(pipes[i], chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        pipes[i] = -1;  // its end: the child's pipe itself is closed with the child
      }
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  const bool timed_out = !ended;
  child.kill_group();
  run.end = timed_out ? ChildEnd{ChildEnd::Kind::timed_out, 0} : *child.ended();
  return run;
}

}  // namespace velmor::platform

#endif
