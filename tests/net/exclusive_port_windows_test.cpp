// On Windows a socket that asks to share an address (SO_REUSEADDR) may bind a port another socket
// already holds unless that one holds it alone: every server socket here holds its port alone.
#include "net/socket.hpp"
#include "net/udp.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "net/loopback_peers.hpp"

namespace velmor::net {
namespace {

using test::loopback;

// The same port on 127.0.0.1 and on every address.
std::vector<SocketAddress> same_port(std::uint16_t port) {
  return {loopback(port), ipv4_address(0, port)};
}

TEST(NetExclusivePort, NoSecondSocketBindsAPortAListenerHolds) {
  const Listener listener = listen(loopback(0)).value();
  for (const SocketAddress& again : same_port(listener.port())) {
    const Result<Listener> second = listen(again);
    ASSERT_FALSE(second.ok()) << again.text();
    EXPECT_EQ(error_code_of(second.error()), EADDRINUSE) << again.text();
  }
  // The listener still takes its connections.
  const Socket client =
      connect(loopback(listener.port()), Clock::now() + std::chrono::seconds(2)).value();
  EXPECT_TRUE(listener.accept_within(std::chrono::seconds(2)).value().has_value());
}

TEST(NetExclusivePort, NoSocketThatAsksToShareBindsAPortADatagramServerHolds) {
  const UdpSocket server = bind_udp(loopback(0)).value();
  const std::uint16_t port = server.local_address().value().port();
  for (const SocketAddress& again : same_port(port)) {
    const UdpSocket thief = open_udp().value();
    const Status taken = thief.bind_shared(again);
    ASSERT_FALSE(taken.ok()) << again.text();
    // Winsock refuses a socket that asks to share a port held alone as a lack of rights.
    EXPECT_EQ(error_code_of(taken.error()), EACCES) << again.text();
    const UdpSocket plain = open_udp().value();
    EXPECT_FALSE(plain.bind(again).ok()) << again.text();
  }
}

}  // namespace
}  // namespace velmor::net
