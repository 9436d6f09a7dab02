// TCP for every link in the links' words: one connection attempt within a time limit whose
// failure says which peer did not answer and why, and the read time-out of a connection.
#pragma once

#include <sys/time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/address.hpp"
#include "net/socket.hpp"

namespace velmor::comms {

// The sockets and addresses of every link are the network library's.
using TcpSocket = net::Socket;
using TcpListener = net::Listener;
using net::dial_address;
using net::parse_socket_address;
using net::SocketAddress;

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
