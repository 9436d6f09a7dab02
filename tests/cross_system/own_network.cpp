/*
 * Moves the process into a fresh network namespace and then raises its loopback. Both steps share
 * one reason string, which starts non-empty and is cleared only once both succeed, so cases also
 * skip if entry was never attempted.
 */
#include "cross_system/own_network.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmor::test {

namespace {

std::string& skip_reason() {
  static std::string reason = "the test's own network was not entered";
  return reason;
}

std::string with_errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// A new network namespace holds a loopback interface that is down.
bool bring_loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    skip_reason() = with_errno("no socket to bring loopback up with");
    return false;
  }
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reads the current flags first, because SIOCSIFFLAGS sets the whole word and the other flags
  // must be kept.
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  // Built before the close below, which could overwrite errno.
  if (!up) skip_reason() = with_errno("loopback of the test's own network would not come up");
  ::close(fd);
  return up;
}

}  // namespace

void enter_own_network() {
  if (::geteuid() != 0) {
    skip_reason() =
        "not root: the cross-system cases need a network namespace and the SSH rig, which only "
        "root can make";
    return;
  }
  if (::unshare(CLONE_NEWNET) != 0) {
    skip_reason() = with_errno("no network namespace of the test's own (unshare)");
    return;
  }
  // On failure the reason stored by `bring_loopback_up` stays, though the process has already
  // changed namespace.
  if (bring_loopback_up()) skip_reason().clear();
}

const std::string& own_network_skip_reason() {
  return skip_reason();
}

}  // namespace velmor::test
