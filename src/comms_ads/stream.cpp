#include "comms_ads/stream.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmor::ads {

Status read_exact(const Socket& socket, std::span<std::uint8_t> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got = ::recv(socket.fd(), into.data() + done, into.size() - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) return hardware_error("the connection was closed by the other end");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return hardware_error("nothing arrived within the time-out");
    }
    return Error::caused_by("the connection failed", os_error(errno), ErrorKind::Hardware);
  }
  return ok();
}

Status write_all(const Socket& socket, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t sent =
        ::send(socket.fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return hardware_error("the other end took nothing within the time-out");
    }
    return Error::caused_by("the connection failed", os_error(errno), ErrorKind::Hardware);
  }
  return ok();
}

Status set_stream_options(const Socket& socket, std::chrono::nanoseconds timeout) {
  const auto micros =
      std::max<std::int64_t>(1000, std::chrono::ceil<std::chrono::microseconds>(timeout).count());
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return os_error(errno);
  }
  const int on = 1;
  if (::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return os_error(errno);
  }
  return ok();
}

}  // namespace velmor::ads
