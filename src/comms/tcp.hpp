// TCP for every link: an owned socket, socket addresses with their texts, one connection
// attempt within a time limit whose failure says which peer did not answer and why, and the
// read time-out of a connection.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/socket_handle.hpp"

namespace velmor::comms {

// One TCP socket, closed when dropped; closing sends nothing.
using TcpSocket = SocketHandle;

// An IPv4 or IPv6 address with a port.
struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t size = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  int family() const { return storage.ss_family; }
  std::uint16_t port() const;
  // The address alone: "192.168.1.10", "::1".
  std::string host_text() const;
  // The address and the port: "192.168.1.10:502", "[::1]:502".
  std::string text() const;
};

// A socket address written as an IPv4 address, a colon and a port, or as an IPv6 address in
// square brackets, a colon and a port; none for any other text (host names included).
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// Where this computer reaches a listener bound at `bound`: that address, or 127.0.0.1 at the
// same port when it is bound to every address (0.0.0.0 or ::).
SocketAddress dial_address(const SocketAddress& bound);

// A time limit as messages write it: "2 seconds", "1 second", "1500 ms".
std::string timeout_text(std::chrono::nanoseconds limit);

// Makes one connection attempt to `address`, bounded by `limit`. A failure's message names the
// peer by `peer` ("line", "Modbus server", ...), gives the address and says why it was not
// reached. The stream comes back blocking.
Result<TcpSocket> connect_tcp(const SocketAddress& address, std::chrono::nanoseconds limit,
                              std::string_view peer);

// The read time-out set for a request of `seconds` and `nanoseconds`: never zero, since a zero
// time-out means none at all; anything from 0 to 1 ms becomes exactly 1 ms. Part microseconds
// round up, so the time-out set is never shorter than asked.
timeval read_timeout_value(std::uint64_t seconds, std::uint32_t nanoseconds);

// Sets a TCP socket's read time-out to `read_timeout_value`; the socket call's result.
Status set_read_timeout_min_1ms(int socket, std::uint64_t seconds, std::uint32_t nanoseconds);

// Switches Nagle's algorithm off; a failure is ignored, as only latency depends on it.
void set_no_delay(int socket);

// The IPv4 address this computer uses on its way to `host` (a name or an address the user typed):
// the system chooses the route for a UDP socket connected to the host's AMS/TCP port, which sends
// nothing.
Result<std::string> local_ipv4_toward(std::string_view host);

// An AMS Net ID: six bytes, written as six decimal numbers joined by ".".
struct AmsNetId {
  std::array<std::uint8_t, 6> bytes{};

  friend bool operator==(const AmsNetId&, const AmsNetId&) = default;
};

// Reads a Net ID written with white space around it allowed; `what` and `whose` name it in the
// failure ("the PLC's AMS Net ID", "the PLC's").
Result<AmsNetId> parse_net_id(std::string_view text, std::string_view what, std::string_view whose);
std::string format_net_id(const AmsNetId& id);

}  // namespace velmor::comms
