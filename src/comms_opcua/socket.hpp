// The few socket operations the OPC UA client and the simulated server need: an owned socket,
// exact reads that tell a time-out from other failures, whole writes and a loopback listener.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/socket_handle.hpp"

namespace velmor::opcua {

// A socket descriptor, closed when dropped.
using Socket = SocketHandle;

// Marks a read failure that came from the read time-out (or a would-block socket).
struct TimedOut final : ErrorDetail {};

// Reads exactly `n` bytes. A time-out of the socket fails with the `TimedOut` detail; the other
// end closing fails with "the other end closed the connection". With `stop` the wait is cut into
// 100 ms polls, and the read gives up once `stop` is set.
Result<std::string> read_exact(int fd, std::size_t n, const std::atomic<bool>* stop = nullptr);

// Writes all of `bytes`; the failure carries the system's text.
Status write_all(int fd, std::string_view bytes);

// Sets the read time-out of a socket (never zero, which would mean none).
Status set_read_timeout(int fd, std::chrono::milliseconds limit);
// Switches Nagle's algorithm off; a failure is ignored.
void set_no_delay(int fd);

// A listening socket in non-blocking mode, with the port it got.
struct Listener {
  Socket socket;
  std::uint16_t port = 0;
};

// Binds a listener to "host:port" ("127.0.0.1:0", "[::1]:4840", "localhost:4840"): each address the
// resolver gives is tried in turn, the first that binds is used, and otherwise the last failure
// is returned.
Result<Listener> listen_on(std::string_view address);

// The next waiting connection in blocking mode, or none when nothing waits (or accept failed).
std::optional<Socket> accept_connection(const Listener& listener);

}  // namespace velmor::opcua
