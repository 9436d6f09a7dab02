// One TCP socket type for every protocol: connecting within a deadline, listening and
// accepting, exact reads, whole writes, reads that wait at most a given time, and the socket
// options the protocols set. Interruptions and partial transfers are handled here once.
//
// Failures are of kind Io. Each carries a `SocketFailure` detail saying how it failed (the read
// time-out passed, the peer closed the stream, or the system refused) with the system's error
// number, so that each protocol can put it in its own words. The root is the system's text, or
// "the other end closed the connection" when the stream ended.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "net/address.hpp"

namespace velmor::net {

using Clock = std::chrono::steady_clock;

// How a transfer failed: its time ran out, the stream ended, the bytes made no sense to the
// protocol reading them, or the system refused.
enum class IoFailure { TimedOut, Ended, InvalidData, Other };

// What a socket failure carries: how it failed, the system's error number (0 when the stream
// ended; ETIMEDOUT when a deadline given here passed) and whether that deadline passed, rather
// than the system's own time-out.
struct SocketFailure final : ErrorDetail {
  IoFailure failure = IoFailure::Other;
  int code = 0;
  bool deadline = false;
  SocketFailure(IoFailure f, int c, bool d = false) : failure(f), code(c), deadline(d) {}
};

// How `error` failed: its SocketFailure's kind, Other when it has none.
IoFailure failure_of(const Error& error);
// Its system error number, 0 when it has none.
int error_code_of(const Error& error);
// Whether it is the passing of a deadline given to a call here.
bool deadline_passed(const Error& error);

// A failure held as a value by protocol code that reads frames: how, and the words for it.
struct IoError {
  IoFailure kind = IoFailure::Other;
  std::string text;
};
// A socket failure as such a value: its kind and its root.
IoError io_error_of(const Error& error);

// The failure of the system's `code`: its text, kind Io, with its SocketFailure (TimedOut for a
// read time-out, EAGAIN, or ETIMEDOUT).
Error socket_error(int code);
// The failure of a stream that ended before the bytes asked for came.
Error ended_error();
// The failure of a wait whose deadline passed (ETIMEDOUT, TimedOut).
Error deadline_error();

// The read time-out set for `limit`: never zero, since zero means none at all; anything up to
// 1 ms becomes 1 ms, and part microseconds round up, so it is never shorter than asked.
std::chrono::microseconds read_timeout_value(std::chrono::nanoseconds limit);

// Asked after each read time-out of an exact read whether to go on waiting.
using KeepWaiting = std::function<bool()>;

// Transfers on a descriptor the caller owns (the socket class below forwards to them).
Status write_all(int fd, std::string_view bytes);
Status read_exact(int fd, char* data, std::size_t size);
Status read_exact(int fd, char* data, std::size_t size, const KeepWaiting& keep_waiting);
Result<std::string> read_exact(int fd, std::size_t size);
// One read of at most `size` bytes: the count, 0 at the end of the stream.
Result<std::size_t> read_some(int fd, char* data, std::size_t size);
// One read of at most `size` bytes that leaves them waiting to be read again (MSG_PEEK): the
// count, 0 at the end of the stream.
Result<std::size_t> peek_some(int fd, char* data, std::size_t size);
// Writes all of `bytes`, telling the system that more follows at once (MSG_MORE where the system
// has it), so that they leave together with the next write.
Status write_all_then_more(int fd, std::string_view bytes);
// Waits until `fd` has something to read or `limit` passes (then TimedOut), then reads once.
Result<std::size_t> read_within(int fd, char* data, std::size_t size,
                                std::chrono::nanoseconds limit);
// The read time-out of a blocking socket (see read_timeout_value).
Status set_read_timeout(int fd, std::chrono::nanoseconds limit);
// Switches Nagle's algorithm off; a failure is ignored, as only latency depends on it.
void set_no_delay(int fd);

// Whether the socket can be read (or is in error) before `until`; false when the time ran out.
bool wait_readable(int fd, Clock::time_point until);
bool wait_writable(int fd, Clock::time_point until);
// One wait of at most `limit` (whole milliseconds) for something to read on `fd`, as a loop that
// checks again afterwards wants it: an interruption or failure ends it early, and nothing is said.
void wait_readable_once(int fd, std::chrono::milliseconds limit);

// Which ways of a connection a shutdown ends.
enum class ShutdownSide { receiving, sending, both };
// Ends `side` of the connection on `fd` for every handle of it; a failure is ignored, as the
// socket is being given up.
void shutdown(int fd, ShutdownSide side);

// An owned socket descriptor, closed when dropped; closing sends nothing. On Windows the
// descriptor is the value of the Winsock SOCKET, which the system keeps within 32 bits.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void close();
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

  Status write_all(std::string_view bytes) const { return net::write_all(fd_, bytes); }
  Status read_exact(char* data, std::size_t size) const { return net::read_exact(fd_, data, size); }
  Result<std::string> read_exact(std::size_t size) const { return net::read_exact(fd_, size); }
  Result<std::size_t> read_some(char* data, std::size_t size) const {
    return net::read_some(fd_, data, size);
  }
  Result<std::size_t> read_within(char* data, std::size_t size,
                                  std::chrono::nanoseconds limit) const {
    return net::read_within(fd_, data, size, limit);
  }

  // Writes all of `bytes` on a non-blocking socket by `until`: a TimedOut failure when the peer
  // did not take them in time.
  Status write_all_by(std::string_view bytes, Clock::time_point until) const;
  // One read on a non-blocking socket, waiting for bytes until `until` (then TimedOut): the
  // count, 0 at the end of the stream.
  Result<std::size_t> read_some_by(char* data, std::size_t size, Clock::time_point until) const;
  // True when something waits to be read, or the stream ended or failed. Does not wait.
  bool readable_now() const;
  // How many bytes wait to be read now: 0 when none do, at the end of the stream or on a failure.
  std::size_t bytes_waiting() const;

  // The read time-out of a blocking socket (see read_timeout_value); set_timeouts sets the
  // write time-out to the same.
  Status set_read_timeout(std::chrono::nanoseconds limit) const {
    return net::set_read_timeout(fd_, limit);
  }
  Status set_timeouts(std::chrono::nanoseconds limit) const;
  // The write time-out alone, as read_timeout_value makes it.
  Status set_write_timeout(std::chrono::nanoseconds limit) const;
  // Takes the read time-out away: reads wait without limit.
  Status clear_read_timeout() const;
  // The read time-out the system holds, zero for none (or when it cannot be read).
  std::chrono::microseconds read_timeout() const;
  // A second handle of the same connection (closed on exec): options and a shutdown act on
  // both, each closes on its own.
  Result<Socket> duplicate() const;
  void shutdown(ShutdownSide side) const { net::shutdown(fd_, side); }
  void set_no_delay() const { net::set_no_delay(fd_); }
  // The same, reporting a failure.
  Status require_no_delay() const;
  Status set_blocking(bool blocking) const;
  // The address the socket is bound to.
  Result<SocketAddress> local_address() const;

 private:
  int fd_ = -1;
};

// One connection attempt to `address` by `until`. The socket comes back non-blocking. A
// failure's SocketFailure holds the system's error number, ETIMEDOUT when the time ran out.
Result<Socket> connect(const SocketAddress& address, Clock::time_point until);

// Each of `addresses` in turn until one takes the connection; a timed-out attempt ends the
// search. The failure is the last attempt's (a TimedOut one when the time ran out).
Result<Socket> connect_any(const std::vector<SocketAddress>& addresses, Clock::time_point until);

// A non-blocking TCP listener.
class Listener {
 public:
  Listener() = default;
  explicit Listener(Socket socket) : socket_(std::move(socket)) {}
  int fd() const { return socket_.fd(); }
  bool is_open() const { return socket_.is_open(); }
  void close() { socket_.close(); }
  // The listening socket itself, for whoever keeps it in a type of its own.
  Socket release() { return std::move(socket_); }
  // The address it listens on (with the port the system chose for port 0).
  Result<SocketAddress> local_address() const { return socket_.local_address(); }
  std::uint16_t port() const;

  // A connection that is waiting, blocking, with its peer's address; none when none waits.
  struct Accepted {
    Socket socket;
    SocketAddress peer;
  };
  Result<std::optional<Accepted>> accept() const;
  // Waits up to `limit` for a connection, then accepts it; none when none came.
  Result<std::optional<Accepted>> accept_within(std::chrono::nanoseconds limit) const;

 private:
  Socket socket_;
};

// One connection waiting on the listening socket `listener`, blocking, without its peer's
// address; the failure of the system's accept otherwise (EAGAIN when none waits).
Result<Socket> accept_connection(int listener);

// A non-blocking listener bound to `address`, taking a port left in TIME_WAIT again (never one a
// listener holds). The failure holds the system's error number (EADDRINUSE for a held port).
Result<Listener> listen(const SocketAddress& address, int backlog = 128);

// A listener on the first of `addresses` that binds, tried in turn; otherwise the last failure
// (EADDRNOTAVAIL for no addresses).
Result<Listener> listen_any(const std::vector<SocketAddress>& addresses, int backlog = 16);

}  // namespace velmor::net
