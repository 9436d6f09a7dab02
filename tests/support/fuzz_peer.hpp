// The far end of a connection for the fuzz harnesses of readers that take only a socket: a TCP
// connection on loopback whose peer has sent the fuzzer's bytes and ended its sending side, so
// that the reader sees them and then the end of the stream. The peer stays open, taking in what
// the reader writes, until the connection is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/socket.hpp"
#include "net/udp.hpp"

namespace velmor::test {

struct FedConnection {
  net::Socket ours;  // blocking, as the protocols use it
  net::Socket peer;
};

// The connection with `bytes` waiting on our side; aborts when loopback cannot be had, as a
// harness has nothing to report that with.
FedConnection fed_connection(std::string_view bytes);

// Everything a server on loopback `port` answers to `bytes` sent on a new connection whose
// sending side then ends, up to the server's closing it. Aborts when the server cannot be reached
// or keeps the connection open for longer than a minute.
std::string answers_of(std::uint16_t port, std::string_view bytes);

// Two UDP sockets on loopback, each connected to the other.
struct UdpPair {
  net::UdpSocket ours;
  net::UdpSocket peer;
};
UdpPair udp_pair();

}  // namespace velmor::test
