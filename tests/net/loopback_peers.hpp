// Loopback peers for the socket tests: addresses on 127.0.0.1, a connected TCP pair and a UDP
// socket bound to a port of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "net/socket.hpp"
#include "net/udp.hpp"

namespace velmor::net::test {

// 127.0.0.1 as 32 bits.
inline constexpr std::uint32_t kLoopbackIpv4 = 0x7F000001;

inline SocketAddress loopback(std::uint16_t port) {
  return ipv4_address(kLoopbackIpv4, port);
}

// A connected pair on loopback: ours (blocking, as the protocols use it) and the peer's.
struct Connected {
  Listener listener;
  Socket ours;
  Socket peer;
};

inline Connected connected_pair() {
  using namespace std::chrono_literals;
  Connected pair;
  pair.listener = listen(loopback(0)).value();
  pair.ours = connect(loopback(pair.listener.port()), Clock::now() + 2s).value();
  EXPECT_TRUE(pair.ours.set_blocking(true).ok());
  std::optional<Listener::Accepted> accepted = pair.listener.accept_within(2s).value();
  EXPECT_TRUE(accepted.has_value());
  if (accepted) pair.peer = std::move(accepted->socket);
  return pair;
}

inline UdpSocket udp_on_loopback() {
  return bind_udp(loopback(0)).value();
}

}  // namespace velmor::net::test
