// The accept loop: connections beyond the cap wait in the listener's queue until one ends.
#include "server/serve_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "server/serve_exchange.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;

TEST(ServeLoop, AConnectionPastTheCapIsAnsweredOnceAnotherCloses) {
  constexpr std::size_t kCap = 4;
  const auto listener = std::make_shared<net::Listener>(
      net::listen(net::parse_socket_address("127.0.0.1:0").value()).value());
  const net::SocketAddress at =
      net::parse_socket_address("127.0.0.1:" + std::to_string(listener->port())).value();
  const auto state = std::make_shared<const ServeState>(test::fixture_state());
  const auto services = std::make_shared<const ServeServices>(test::fixture_services());
  // The loop never ends: its thread keeps the listener and is let go.
  std::thread([listener, state, services] {
    serve_connections(*listener, state, services, kCap);
  }).detach();

  const auto connect = [&] {
    net::Socket socket = net::connect(at, net::Clock::now() + 2s).value();
    EXPECT_TRUE(socket.set_blocking(true).ok());
    return socket;
  };
  // Silent connections hold every slot.
  std::vector<net::Socket> holders;
  for (std::size_t i = 0; i < kCap; ++i) holders.push_back(connect());
  net::Socket waiting = connect();
  ASSERT_TRUE(
      waiting.write_all(std::string("GET /api/health?token=") + test::kToken + " HTTP/1.1\r\n\r\n")
          .ok());
  EXPECT_FALSE(net::wait_readable(waiting.fd(), net::Clock::now() + 300ms))
      << "answered while every slot was held";
  holders.front().close();
  ASSERT_TRUE(net::wait_readable(waiting.fd(), net::Clock::now() + 10s));
  EXPECT_EQ(test::status_of(net::test::read_until_closed(waiting)), 200);
}

}  // namespace
}  // namespace velmor::server
