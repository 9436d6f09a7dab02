#include "net/socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fd_io.hpp"

namespace velmor::net {

IoFailure failure_of(const Error& error) {
  const auto* found = error.find_detail<SocketFailure>();
  return found != nullptr ? found->failure : IoFailure::Other;
}

int error_code_of(const Error& error) {
  const auto* found = error.find_detail<SocketFailure>();
  return found != nullptr ? found->code : 0;
}

bool deadline_passed(const Error& error) {
  const auto* found = error.find_detail<SocketFailure>();
  return found != nullptr && found->deadline;
}

IoError io_error_of(const Error& error) {
  return IoError{failure_of(error), error.root()};
}

Error socket_error(int code) {
  const bool timed_out = code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
  // A blocking socket reports its own time-out passing as EAGAIN, whose text ("Resource
  // temporarily unavailable") says nothing of time: it is worded as the time-out it is.
  return os_error(timed_out ? ETIMEDOUT : code)
      .detail(SocketFailure(timed_out ? IoFailure::TimedOut : IoFailure::Other, code));
}

Error ended_error() {
  return Error("the other end closed the connection", ErrorKind::Io)
      .detail(SocketFailure(IoFailure::Ended, 0));
}

Error deadline_error() {
  return os_error(ETIMEDOUT).detail(SocketFailure(IoFailure::TimedOut, ETIMEDOUT, true));
}

timeval read_timeout_value(std::chrono::nanoseconds limit) {
  const long long micros =
      std::max<long long>(1000, std::chrono::ceil<std::chrono::microseconds>(limit).count());
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(micros / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  return tv;
}

namespace {

// Waits for `events` on `fd` until `until`: true when they came (or the descriptor is in error,
// which the next call on it reports), false when the time ran out. Interruptions are waited out.
bool wait_for(int fd, short events, Clock::time_point until) {
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // Rounded up, so that a wait never ends before its limit.
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
  }
}

ssize_t send_once(int fd, const char* data, std::size_t size, int flags) {
  return ::send(fd, data, size, flags | MSG_NOSIGNAL);
}

}  // namespace

bool wait_readable(int fd, Clock::time_point until) {
  return wait_for(fd, POLLIN, until);
}
bool wait_writable(int fd, Clock::time_point until) {
  return wait_for(fd, POLLOUT, until);
}

Status write_all(int fd, std::string_view bytes) {
  const int error = put_all(
      bytes, [fd](const char* data, std::size_t size) { return send_once(fd, data, size, 0); });
  if (error != 0) return socket_error(error);
  return ok();
}

Status read_exact(int fd, char* data, std::size_t size, const KeepWaiting& keep_waiting) {
  std::size_t done = 0;
  while (done < size) {
    const Filled filled = fill_all(data + done, size - done, [fd](char* into, std::size_t n) {
      return ::recv(fd, into, n, 0);
    });
    done += filled.done;
    if (done == size) break;
    if (filled.error == 0) return ended_error();
    Error failed = socket_error(filled.error);
    if (failure_of(failed) == IoFailure::TimedOut && keep_waiting && keep_waiting()) continue;
    return failed;
  }
  return ok();
}

Status read_exact(int fd, char* data, std::size_t size) {
  return read_exact(fd, data, size, KeepWaiting());
}

Result<std::string> read_exact(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  VELMOR_CHECK(read_exact(fd, bytes.data(), size));
  return bytes;
}

Result<std::size_t> read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return socket_error(errno);
  }
}

Result<std::size_t> read_within(int fd, char* data, std::size_t size,
                                std::chrono::nanoseconds limit) {
  if (!wait_readable(fd, Clock::now() + limit)) return deadline_error();
  return read_some(fd, data, size);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status Socket::write_all_by(std::string_view bytes, Clock::time_point until) const {
  while (!bytes.empty()) {
    const ssize_t sent = send_once(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (sent >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return socket_error(errno);
    if (!wait_writable(fd_, until)) return deadline_error();
  }
  return ok();
}

Result<std::size_t> Socket::read_some_by(char* data, std::size_t size,
                                         Clock::time_point until) const {
  for (;;) {
    const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return socket_error(errno);
    if (!wait_readable(fd_, until)) return deadline_error();
  }
}

bool Socket::readable_now() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

Status set_read_timeout(int fd, std::chrono::nanoseconds limit) {
  const timeval tv = read_timeout_value(limit);
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return socket_error(errno);
  return ok();
}

void set_no_delay(int fd) {
  const int on = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

Status Socket::set_timeouts(std::chrono::nanoseconds limit) const {
  VELMOR_CHECK(set_read_timeout(limit));
  return set_write_timeout(limit);
}

Status Socket::set_write_timeout(std::chrono::nanoseconds limit) const {
  const timeval tv = read_timeout_value(limit);
  if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return socket_error(errno);
  return ok();
}

Status Socket::clear_read_timeout() const {
  const timeval none{};
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0) {
    return socket_error(errno);
  }
  return ok();
}

Result<Socket> Socket::duplicate() const {
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return socket_error(errno);
  return Socket(fd);
}

Status Socket::require_no_delay() const {
  const int on = 1;
  if (::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return socket_error(errno);
  }
  return ok();
}

Status Socket::set_blocking(bool blocking) const {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) return socket_error(errno);
  const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
  if (::fcntl(fd_, F_SETFL, wanted) != 0) return socket_error(errno);
  return ok();
}

Result<SocketAddress> Socket::local_address() const {
  SocketAddress address;
  address.size = sizeof address.storage;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address.storage), &address.size) != 0) {
    return socket_error(errno);
  }
  return address;
}

Result<Socket> connect(const SocketAddress& address, Clock::time_point until) {
  Socket socket(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return socket_error(errno);
  if (::connect(socket.fd(), address.get(), address.size) == 0) return socket;
  if (errno != EINPROGRESS && errno != EINTR) return socket_error(errno);
  if (!wait_writable(socket.fd(), until)) return deadline_error();
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
  if (error != 0) return socket_error(error);
  return socket;
}

Result<Socket> connect_any(const std::vector<SocketAddress>& addresses, Clock::time_point until) {
  Result<Socket> last = socket_error(EADDRNOTAVAIL);
  for (const SocketAddress& address : addresses) {
    last = connect(address, until);
    if (last.ok() || deadline_passed(last.error())) return last;
  }
  return last;
}

std::uint16_t Listener::port() const {
  const Result<SocketAddress> local = local_address();
  return local.ok() ? local->port() : 0;
}

Result<std::optional<Listener::Accepted>> Listener::accept() const {
  for (;;) {
    SocketAddress peer;
    peer.size = sizeof peer.storage;
    const int fd = ::accept4(socket_.fd(), reinterpret_cast<sockaddr*>(&peer.storage), &peer.size,
                             SOCK_CLOEXEC);
    if (fd >= 0) return std::optional<Accepted>(Accepted{Socket(fd), peer});
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<Accepted>();
    return socket_error(errno);
  }
}

Result<std::optional<Listener::Accepted>> Listener::accept_within(
    std::chrono::nanoseconds limit) const {
  if (!wait_readable(socket_.fd(), Clock::now() + limit)) return std::optional<Accepted>();
  return accept();
}

Result<Listener> listen(const SocketAddress& address, int backlog) {
  Socket socket(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.is_open()) return socket_error(errno);
  // A port left in TIME_WAIT by an earlier run is taken again; one held by a listener is not.
  const int on = 1;
  (void)::setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(socket.fd(), address.get(), address.size) != 0 ||
      ::listen(socket.fd(), backlog) != 0) {
    return socket_error(errno);
  }
  return Listener(std::move(socket));
}

Result<Listener> listen_any(const std::vector<SocketAddress>& addresses, int backlog) {
  Result<Listener> last = socket_error(EADDRNOTAVAIL);
  for (const SocketAddress& address : addresses) {
    last = listen(address, backlog);
    if (last.ok()) return last;
  }
  return last;
}

}  // namespace velmor::net
