/*
 * Opens, reads, writes and times TCP sockets on Linux and Windows, reporting failures as Result
 * and Status values. Errors made here carry a SocketFailure with the kind, the code and whether a
 * caller's deadline passed, and the first few functions read it back. Limits come in two ways:
 * write_all, read_exact and read_some depend on the time-outs set on the socket, while the calls
 * ending in _by try at once and poll until a given time. connect and listen both produce
 * non-blocking sockets, whereas accepted ones are blocking.
 */
#include "net/socket.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fd_io.hpp"
#include "net/socket_system.hpp"

namespace velmor::net {

// An error that carries no SocketFailure counts as Other here, and as code 0 in error_code_of.
IoFailure failure_of(const Error& error) {
  const auto* found = error.find_detail<SocketFailure>();
  return found != nullptr ? found->failure : IoFailure::Other;
}

int error_code_of(const Error& error) {
  const auto* found = error.find_detail<SocketFailure>();
  return found != nullptr ? found->code : 0;
}

// Both a socket's own time-out and a caller's deadline are of kind TimedOut; only deadline_error
// sets the flag that tells them apart.
bool deadline_passed(const Error& error) {
  const auto* found = error.find_detail<SocketFailure>();
  return found != nullptr && found->deadline;
}

IoError io_error_of(const Error& error) {
  return IoError{failure_of(error), error.root()};
}

// The original code is kept in the detail: EAGAIN gives the text of ETIMEDOUT and the kind
// TimedOut, but error_code_of still returns EAGAIN.
Error socket_error(int code) {
  const bool timed_out = code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT;
  // A blocking socket reports its own time-out passing as EAGAIN, whose text ("Resource
  // temporarily unavailable") says nothing of time: it is worded as the time-out it is.
  return Error(socket_error_text(timed_out ? ETIMEDOUT : code), ErrorKind::Io)
      .detail(SocketFailure(timed_out ? IoFailure::TimedOut : IoFailure::Other, code));
}

Error ended_error() {
  return Error("the other end closed the connection", ErrorKind::Io)
      .detail(SocketFailure(IoFailure::Ended, 0));
}

Error deadline_error() {
  return Error(socket_error_text(ETIMEDOUT), ErrorKind::Io)
      .detail(SocketFailure(IoFailure::TimedOut, ETIMEDOUT, true));
}

// Rounds up to whole microseconds and never goes below 1000, since a zero time-out means none at
// all to the system. So 300 ns becomes 1000 us, and 1500300 ns becomes 1501 us.
std::chrono::microseconds read_timeout_value(std::chrono::nanoseconds limit) {
  return std::chrono::microseconds(
      std::max<long long>(1000, std::chrono::ceil<std::chrono::microseconds>(limit).count()));
}

namespace {

// Waits for `events` on `fd` until `until`: true when they came (or the descriptor is in error,
// which the next call on it reports), false when the time ran out. Interruptions are waited out.
bool wait_for(int fd, short events, Clock::time_point until) {
  for (;;) {
    // Worked out anew each turn, so interruptions do not lengthen the wait. With no time left the
    // socket is not polled at all, even if it is ready.
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // Rounded up, so that a wait never ends before its limit.
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The cap, about 12 days, keeps the value within an int. A longer wait sees poll return 0 and
    // goes round again.
    const int ready = poll_socket(fd, events, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    if (ready > 0) return true;
    if (ready < 0 && socket_errno() != EINTR) return true;
  }
}

// Waits for the connect begun on `fd` to end until `until`: true when it ended (or the wait
// failed, which the SO_ERROR read after it reports), false when the time ran out.
bool wait_connect_ended(int fd, Clock::time_point until) {
  for (;;) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Kept apart from wait_for because Windows needs select here, which reports a failed connect
    // in a separate set.
    const int ended = wait_connect_end(fd, static_cast<int>(std::min<long long>(ms, 1 << 30)));
    if (ended > 0) return true;
    if (ended < 0 && socket_errno() != EINTR) return true;
  }
}

// May send less than asked. On Windows transfer_result copies the Winsock error into errno, which
// is why callers can test errno on both systems.
ssize_t send_once(int fd, const char* data, std::size_t size, int flags) {
  return transfer_result(::send(native_socket(fd), data, transfer_size(size), flags | kNoSignal));
}

ssize_t recv_once(int fd, char* data, std::size_t size, int flags) {
  return transfer_result(::recv(native_socket(fd), data, transfer_size(size), flags));
}

// Sets an int option; 0, or -1 with socket_errno() set.
int set_int_option(int fd, int level, int option, int value) {
  return ::setsockopt(native_socket(fd), level, option, reinterpret_cast<const char*>(&value),
                      sizeof value);
}

}  // namespace

bool wait_readable(int fd, Clock::time_point until) {
  return wait_for(fd, POLLIN, until);
}
bool wait_writable(int fd, Clock::time_point until) {
  return wait_for(fd, POLLOUT, until);
}

// Reports nothing: the wait may have ended by data, time, a signal or an error, so the caller has
// to find out by reading.
void wait_readable_once(int fd, std::chrono::milliseconds limit) {
  (void)poll_socket(fd, POLLIN, static_cast<int>(limit.count()));
}

void shutdown(int fd, ShutdownSide side) {
  const int how = side == ShutdownSide::receiving ? kShutReceiving
                  : side == ShutdownSide::sending ? kShutSending
                                                  : kShutBoth;
  (void)::shutdown(native_socket(fd), how);
}

Status write_all(int fd, std::string_view bytes) {
  const int error = put_all(
      bytes, [fd](const char* data, std::size_t size) { return send_once(fd, data, size, 0); });
  if (error != 0) return socket_error(error);
  return ok();
}

// Bytes already read are kept over a time-out: if 4 of 10 have come and keep_waiting says yes, the
// next turn asks for 6 at data + 4. With an empty keep_waiting the first time-out is final. On
// failure the buffer may be partly filled, and the number of bytes is not reported.
Status read_exact(int fd, char* data, std::size_t size, const KeepWaiting& keep_waiting) {
  std::size_t done = 0;
  while (done < size) {
    const Filled filled = fill_all(data + done, size - done, [fd](char* into, std::size_t n) {
      return recv_once(fd, into, n, 0);
    });
    done += filled.done;
    if (done == size) break;
    // Stopping short without an error means that the other end closed before size bytes came.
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

// Returns as soon as anything arrives. A result of 0 for a nonzero size means that the other end
// has finished sending.
Result<std::size_t> read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = recv_once(fd, data, size, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return socket_error(errno);
  }
}

// The bytes stay queued, so the next read returns them again.
Result<std::size_t> peek_some(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = recv_once(fd, data, size, MSG_PEEK);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return socket_error(errno);
  }
}

Status write_all_then_more(int fd, std::string_view bytes) {
  const int error = put_all(bytes, [fd](const char* data, std::size_t size) {
    return send_once(fd, data, size, kMoreFollows);
  });
  if (error != 0) return socket_error(error);
  return ok();
}

Result<std::size_t> read_within(int fd, char* data, std::size_t size,
                                std::chrono::nanoseconds limit) {
  // A zero or negative limit fails here even when bytes are waiting, because the wait checks the
  // clock before the socket.
  if (!wait_readable(fd, Clock::now() + limit)) return deadline_error();
  return read_some(fd, data, size);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    // The descriptor is released by its old owner, so only one of the two objects closes it.
    fd_ = other.release();
  }
  return *this;
}

void Socket::close() {
  if (fd_ >= 0) close_socket(fd_);
  fd_ = -1;
}

// Sends first and looks at the deadline only when the socket can take no more, so a time already
// past still lets through what fits. After a failure part of the bytes may have gone out, and how
// many is not told, so the message cannot be resumed.
Status Socket::write_all_by(std::string_view bytes, Clock::time_point until) const {
  while (!bytes.empty()) {
    const ssize_t sent = send_once(fd_, bytes.data(), bytes.size(), kDontWait);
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

// Reads before looking at the deadline, so data already there is returned even when the time has
// passed. As in read_some, 0 means the end of the stream.
Result<std::size_t> Socket::read_some_by(char* data, std::size_t size,
                                         Clock::time_point until) const {
  for (;;) {
    const ssize_t got = recv_once(fd_, data, size, kDontWait);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return socket_error(errno);
    if (!wait_readable(fd_, until)) return deadline_error();
  }
}

bool Socket::readable_now() const {
  // A failed poll counts as readable too, which leaves the next read to report the error. So does
  // a closed connection, whose read returns 0 at once.
  return poll_socket(fd_, POLLIN, 0) != 0;
}

std::size_t Socket::bytes_waiting() const {
  return net::bytes_waiting(fd_);
}

Status set_read_timeout(int fd, std::chrono::nanoseconds limit) {
  // A limit of zero becomes one millisecond, not an endless wait; clear_read_timeout is the way to
  // remove the limit.
  if (set_timeout_option(fd, SO_RCVTIMEO, read_timeout_value(limit)) != 0) {
    return last_socket_error();
  }
  return ok();
}

void set_no_delay(int fd) {
  (void)set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

// If the second step fails, the new read time-out stays in force.
Status Socket::set_timeouts(std::chrono::nanoseconds limit) const {
  VELMOR_CHECK(set_read_timeout(limit));
  return set_write_timeout(limit);
}

Status Socket::set_write_timeout(std::chrono::nanoseconds limit) const {
  if (set_timeout_option(fd_, SO_SNDTIMEO, read_timeout_value(limit)) != 0) {
    return last_socket_error();
  }
  return ok();
}

Status Socket::clear_read_timeout() const {
  // Zero is passed directly, without read_timeout_value, which would turn it into 1000 us.
  if (set_timeout_option(fd_, SO_RCVTIMEO, std::chrono::microseconds::zero()) != 0) {
    return last_socket_error();
  }
  return ok();
}

// Zero means that no time-out is set, or that the option could not be read.
std::chrono::microseconds Socket::read_timeout() const {
  return timeout_option(fd_, SO_RCVTIMEO);
}

// The two objects own separate descriptors for one connection. Closing one leaves the other
// usable, but a shutdown or a change of blocking mode through either affects both.
Result<Socket> Socket::duplicate() const {
  VELMOR_TRY_ASSIGN(const int fd, duplicate_socket(fd_));
  return Socket(fd);
}

// Unlike set_no_delay, which ignores a failure, this one reports it.
Status Socket::require_no_delay() const {
  if (set_int_option(fd_, IPPROTO_TCP, TCP_NODELAY, 1) != 0) return last_socket_error();
  return ok();
}

Status Socket::set_blocking(bool blocking) const {
  if (set_nonblocking(fd_, !blocking) != 0) return last_socket_error();
  return ok();
}

Result<SocketAddress> Socket::local_address() const {
  SocketAddress address;
  // Goes in as the room available and comes back as the length of the address written.
  socklen_t size = sizeof address.storage;
  if (::getsockname(native_socket(fd_), address.get(), &size) != 0) return last_socket_error();
  address.size = static_cast<std::uint32_t>(size);
  return address;
}

Result<Socket> accept_connection(int listener) {
  Socket accepted(accept_socket(listener, nullptr, nullptr));
  if (!accepted.is_open()) return last_socket_error();
  return accepted;
}

// The socket returned is still non-blocking. Before using calls that rely on the socket's own
// time-outs, such as read_exact, the caller has to set_blocking(true), or an empty socket reports
// a time-out at once.
Result<Socket> connect(const SocketAddress& address, Clock::time_point until) {
  Socket socket(open_socket(address.family(), SOCK_STREAM, true));
  if (!socket.is_open()) return last_socket_error();
  // Has to come before the connect it applies to.
  fail_connect_on_unreachable(socket.fd());
  if (::connect(native_socket(socket.fd()), address.get(), static_cast<socklen_t>(address.size)) ==
      0) {
    return socket;
  }
  const int code = socket_errno();
  // An interrupted connect carries on in the background, so EINTR is waited for like a pending one
  // and not started again.
  if (code != kConnectPending && code != EINTR) return socket_error(code);
  if (!wait_connect_ended(socket.fd(), until)) return deadline_error();
  // The wait says only that the attempt ended; SO_ERROR tells whether it succeeded. Its value is a
  // Winsock code on Windows, hence the conversion below.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(native_socket(socket.fd()), SOL_SOCKET, SO_ERROR,
                   reinterpret_cast<char*>(&error), &size) != 0) {
    return last_socket_error();
  }
  if (error != 0) return socket_error(socket_errno_of(error));
  return socket;
}

// All addresses share the one deadline, so a slow first address leaves less time for the second.
// The error returned is that of the last address tried, or EADDRNOTAVAIL for an empty list.
Result<Socket> connect_any(const std::vector<SocketAddress>& addresses, Clock::time_point until) {
  Result<Socket> last = socket_error(EADDRNOTAVAIL);
  for (const SocketAddress& address : addresses) {
    last = connect(address, until);
    // Once the deadline has passed, no later address would have time left either.
    if (last.ok() || deadline_passed(last.error())) return last;
  }
  return last;
}

// Gives the port the system picked when the listener was bound to port 0. A result of 0 means that
// the address could not be read.
std::uint16_t Listener::port() const {
  const Result<SocketAddress> local = local_address();
  return local.ok() ? local->port() : 0;
}

// An empty optional means that nobody is waiting, which is not an error. This depends on the
// listener being non-blocking, as listen makes it.
Result<std::optional<Listener::Accepted>> Listener::accept() const {
  for (;;) {
    SocketAddress peer;
    socklen_t size = sizeof peer.storage;
    const int fd = accept_socket(socket_.fd(), peer.get(), &size);
    if (fd >= 0) {
      peer.size = static_cast<std::uint32_t>(size);
      return std::optional<Accepted>(Accepted{Socket(fd), peer});
    }
    const int code = socket_errno();
    // ECONNABORTED means that a client left before it was accepted; the next one in the queue is
    // tried.
    if (code == EINTR || code == ECONNABORTED) continue;
    if (code == EAGAIN || code == EWOULDBLOCK) return std::optional<Accepted>();
    return socket_error(code);
  }
}

Result<std::optional<Listener::Accepted>> Listener::accept_within(
    std::chrono::nanoseconds limit) const {
  if (!wait_readable(socket_.fd(), Clock::now() + limit)) return std::optional<Accepted>();
  // Can still come back empty before the limit, if the waiting connection went away after the
  // poll; the non-blocking listener then does not hang.
  return accept();
}

Result<Listener> listen(const SocketAddress& address, int backlog) {
  Socket socket(open_socket(address.family(), SOCK_STREAM, true));
  if (!socket.is_open()) return last_socket_error();
  // A port left in TIME_WAIT by an earlier run is taken again; one held by a listener is not.
  (void)set_int_option(socket.fd(), SOL_SOCKET, kListenerAddressOption, 1);
  // The option above must be set before this bind to have any effect on it. The error is read
  // before the socket's destructor closes the descriptor.
  if (::bind(native_socket(socket.fd()), address.get(), static_cast<socklen_t>(address.size)) !=
          0 ||
      ::listen(native_socket(socket.fd()), backlog) != 0) {
    return last_socket_error();
  }
  return Listener(std::move(socket));
}

// Listens on the first address that works, not on all of them. If none does, the last error is
// returned, which for an empty list is EADDRNOTAVAIL.
Result<Listener> listen_any(const std::vector<SocketAddress>& addresses, int backlog) {
  Result<Listener> last = socket_error(EADDRNOTAVAIL);
  for (const SocketAddress& address : addresses) {
    last = listen(address, backlog);
    if (last.ok()) return last;
  }
  return last;
}

}  // namespace velmor::net
