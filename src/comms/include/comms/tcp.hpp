// TCP for every link in the links' words: one connection attempt within a time limit whose
// failure says which peer did not answer and why, and the read time-out of a connection.
#pragma once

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

// A TCP peer as a link's settings give it: the host as typed (an IP address, one in square
// brackets, or a host name) and the port.
struct TcpEndpoint {
  std::string host;
  std::uint16_t port = 0;

  // "host:port", as descriptions and messages write it.
  std::string text() const;
};

// A time limit as messages write it: "2 seconds", "1 second", "1500 ms".
std::string timeout_text(std::chrono::nanoseconds limit);

// Makes one connection attempt to `address`, bounded by `limit`. A failure's message names the
// peer by `peer` ("line", "Modbus server", ...), gives the address and says why it was not
// reached. The stream comes back blocking.
Result<TcpSocket> connect_tcp(const SocketAddress& address, std::chrono::nanoseconds limit,
                              std::string_view peer);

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
