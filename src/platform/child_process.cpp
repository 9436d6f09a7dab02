#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <thread>

extern char** environ;

namespace velmor::platform {
namespace {

using Clock = std::chrono::steady_clock;

ChildEnd end_of(int status) {
  if (WIFEXITED(status)) return {ChildEnd::Kind::exited, WEXITSTATUS(status)};
  return {ChildEnd::Kind::signalled, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(std::min<std::int64_t>(left.count(), INT32_MAX)) : 0;
}

// Waits for `pid` until `deadline`: how it ended, or none when the deadline passed first. A child
// that cannot be waited for counts as ended without success.
std::optional<ChildEnd> wait_until(pid_t pid, Clock::time_point deadline) {
  // A pidfd turns readable when the child ends; kernels without it are polled every few ms.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (pidfd >= 0) ::close(pidfd);
      return end_of(status);
    }
    if (got < 0 && errno != EINTR) {
      if (pidfd >= 0) ::close(pidfd);
      return ChildEnd{ChildEnd::Kind::signalled, 0};
    }
    const int timeout = poll_timeout(deadline);
    if (timeout == 0) {
      if (pidfd >= 0) ::close(pidfd);
      return std::nullopt;
    }
    if (pidfd >= 0) {
      pollfd entry{pidfd, POLLIN, 0};
      ::poll(&entry, 1, timeout);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 5)));
    }
  }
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

  // /dev/null for the three standard streams; a group of its own; default signal handling and
  // no blocked signals, whatever the caller had.
  int prepare() {
    for (int fd = 0; fd <= 2; ++fd) {
      const int flags = fd == 0 ? O_RDONLY : O_WRONLY;
      if (int rc = ::posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0)) {
        return rc;
      }
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setpgroup(&attributes_, 0);
    return ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

}  // namespace

ChildEnd run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                   bool search_path) {
  if (argv.empty()) return {ChildEnd::Kind::not_started, EINVAL};
  SpawnSetup setup;
  if (int rc = setup.prepare()) return {ChildEnd::Kind::not_started, rc};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int rc =
      search_path
          ? ::posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ)
          : ::posix_spawn(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ);
  if (rc != 0) return {ChildEnd::Kind::not_started, rc};

  if (std::optional<ChildEnd> end = wait_until(pid, Clock::now() + limit)) return *end;
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {ChildEnd::Kind::timed_out, 0};
}

}  // namespace velmor::platform
