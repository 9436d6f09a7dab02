#include "support/peer_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velmor::test {

using namespace std::chrono_literals;

PeerProcess::PeerProcess(std::vector<std::string> argv, const std::filesystem::path& output_file) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string out = output_file.empty() ? "/dev/null" : output_file.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

int PeerProcess::wait(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(10ms);
  }
  kill();
  return -1;
}

void PeerProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

namespace {

bool loopback_port_binds(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

constexpr const char* kPortLocks = "/tmp/velmor-test-ports";

// The port lock files this process holds. At its normal end each is removed while still locked,
// then the folder if no other process holds one in it. A process that opened a lock file before
// it was removed and locks it afterwards finds that the name no longer leads to the file it
// locked (see `holds_named_lock`), and takes another port. A child forked from a test process
// removes only the files it locked itself.
class HeldPortLocks {
 public:
  void add(std::string path, int fd) {
    const std::lock_guard lock(mutex_);
    locks_.push_back({std::move(path), fd, ::getpid()});
  }
  ~HeldPortLocks() {
    const pid_t self = ::getpid();
    for (const Held& held : locks_) {
      if (held.owner != self) continue;
      (void)::unlink(held.path.c_str());
      ::close(held.fd);
    }
    (void)::rmdir(kPortLocks);
  }

 private:
  struct Held {
    std::string path;
    int fd;
    pid_t owner;
  };
  std::mutex mutex_;
  std::vector<Held> locks_;
};

HeldPortLocks& held_port_locks() {
  static HeldPortLocks held;
  return held;
}

// Whether the locked descriptor `fd` is still the file `path` names.
bool holds_named_lock(int fd, const std::string& path) {
  struct stat locked {};
  struct stat named {};
  return ::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 &&
         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

// Opens the lock file `path`, making the folder again if another process has just removed it.
int open_port_lock(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != ENOENT) return fd;
    (void)::mkdir(kPortLocks, 0700);
  }
  return -1;
}

}  // namespace

std::uint16_t free_port() {
  // Ports below the range the kernel hands out to outgoing connections (32768 and up), so no
  // connection of any process takes one between this check and the peer's bind; each is held for
  // the rest of this test process by a lock file, so test programs running side by side never
  // pick the same port. The lock's descriptor stays open until the process ends, which removes
  // the lock file.
  constexpr std::uint32_t kFirst = 20000;
  constexpr std::uint32_t kCount = 12000;
  const std::string folder = kPortLocks;
  HeldPortLocks& held = held_port_locks();
  (void)::mkdir(folder.c_str(), 0700);
  const auto offset = static_cast<std::uint32_t>(::getpid()) * 7919U % kCount;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const auto port = static_cast<std::uint16_t>(kFirst + (offset + i) % kCount);
    const std::string lock = folder + "/" + std::to_string(port);
    const int fd = open_port_lock(lock);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && holds_named_lock(fd, lock)) {
      if (loopback_port_binds(port)) {
        held.add(lock, fd);
        return port;
      }
      // Taken by a process outside the tests: the lock file goes, while it is still locked.
      (void)::unlink(lock.c_str());
    }
    ::close(fd);
  }
  // Every port of the range taken: one the kernel picks, as a last resort.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool wait_for_listener(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

}  // namespace velmor::test
