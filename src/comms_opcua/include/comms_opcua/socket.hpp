// The socket operations of the OPC UA client and the simulated server, over the network
// library's sockets: exact reads that can give up when a server stops, and a loopback listener
// that knows its port.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/socket.hpp"

namespace velmor::opcua {

using net::set_no_delay;
using net::set_read_timeout;
using net::Socket;
using net::write_all;

// Reads exactly `n` bytes. A time-out of the socket fails with the TimedOut SocketFailure; the
// other end closing fails with "the other end closed the connection". With `stop` the wait is
// cut into 100 ms polls, and the read gives up once `stop` is set.
Result<std::string> read_exact(int fd, std::size_t n, const std::atomic<bool>* stop = nullptr);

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
