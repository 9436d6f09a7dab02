// A tethered child's side of its tether: a pipe whose write end only its parent holds. Nothing is
// ever written there, so the read returns only when the parent has ended (or dropped the child):
// then this process and its whole group are killed, as the parent would have done.
#ifdef _WIN32

#include <cstdlib>
#include <string>

#include "platform/child_process.hpp"

namespace velmor::platform {

// On Windows the job object this process's parent holds stands in for the tether: no child is
// handed one. A variable inherited from elsewhere is still taken out, so that this process's
// children never see it.
void start_tether_watch() {
  const std::wstring name(kTetherVariable.begin(), kTetherVariable.end());
  if (::_wgetenv(name.c_str()) != nullptr) ::_wputenv_s(name.c_str(), L"");
}

}  // namespace velmor::platform

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "platform/child_process.hpp"

namespace velmor::platform {
namespace {

// The tether's descriptor named by the environment: a number naming an open pipe, else -1.
int tether_from_environment() {
  const std::string name(kTetherVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return -1;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  ::unsetenv(name.c_str());
  if (error != std::errc() || end != text.data() + text.size() || fd < 3) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return -1;
  return fd;
}

void watch_tether(int fd) {
  char byte = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &byte, 1);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  ::kill(-::getpgrp(), SIGKILL);
  ::kill(::getpid(), SIGKILL);
}

}  // namespace

void start_tether_watch() {
  const int fd = tether_from_environment();
  if (fd < 0) return;
  // The tether stays this process's: a child it starts is given a tether of its own.
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  try {
    std::thread(watch_tether, fd).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

}  // namespace velmor::platform

#endif
