// The accept loop under hostile clients: strangers that connect and say nothing, trickle their
// head or their body, or announce a body they never send, never keep a request with the token from
// being answered; requests with the token past the trusted places wait for one to be given back.
#include "server/serve_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/hostile_peers.hpp"
#include "server/serve_exchange.hpp"
#include "server/ws_client.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;

constexpr net::PlaceLimits kPlaces{.trusted = 4, .strangers = 8};

// A server of the fixture's state on a port of its own, within `kPlaces`. The loop never ends:
// its thread keeps the listener and is let go.
class ServeLoop : public ::testing::Test {
 protected:
  ServeLoop() {
    const auto listener = std::make_shared<net::Listener>(
        net::listen(net::parse_socket_address("127.0.0.1:0").value()).value());
    address_ = "127.0.0.1:" + std::to_string(listener->port());
    const auto state = std::make_shared<const ServeState>(test::fixture_state());
    const auto services = std::make_shared<const ServeServices>(test::fixture_services());
    std::thread([listener, state, services] {
      serve_connections(*listener, state, services, kPlaces);
    }).detach();
  }

  net::Socket connect() const {
    net::Socket socket =
        net::connect(net::parse_socket_address(address_).value(), net::Clock::now() + 5s).value();
    EXPECT_TRUE(socket.set_blocking(true).ok());
    EXPECT_TRUE(socket.set_timeouts(30s).ok());
    return socket;
  }

  // The head of a request that names this server as its host, as a browser's does.
  std::string head(const std::string& line, const std::string& headers = "") const {
    return line + " HTTP/1.1\r\nHost: " + address_ + "\r\n" + headers;
  }

  // A request with the token, sent whole; its answer's status, 0 when none came in 30 s.
  int health() const {
    net::Socket socket = connect();
    if (!socket.write_all(head(std::string("GET /api/health?token=") + test::kToken) + "\r\n")
             .ok()) {
      return 0;
    }
    return test::status_of(net::test::read_until_closed(socket));
  }

  std::string address_;
};

TEST_F(ServeLoop, AFloodOfStrangersNeverKeepsARequestWithTheTokenOut) {
  struct Case {
    const char* name;
    std::string opening;
    std::string trickle;
  };
  const Case cases[] = {
      {"idle", "", ""},
      {"trickled head", "GET /api/health HTTP/1.1\r\n", "X-Slow: aaaaaaaa\r\n"},
      {"trickled body", head("POST /api/verb", "Content-Length: 1000000\r\n") + "\r\n", "{"},
      {"announced body", head("POST /api/upload", "Content-Length: 16777216\r\n") + "\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three times the strangers' places, each opened again as soon as it is closed.
    net::test::HostileFlood flood(
        3 * kPlaces.strangers, [&] { return net::test::open_plain(address_, c.opening); },
        c.trickle);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(health(), 200);
  }
}

TEST_F(ServeLoop, AStrangersRefusalComesFromItsHeadBeforeAnyOfItsBody) {
  struct Case {
    const char* name;
    std::string head;
    int status;
  };
  const std::string big = "Content-Length: 16777216\r\n";
  const Case cases[] = {
      {"no token", head("POST /api/verb", big), 401},
      {"the cookie on a POST",
       head("POST /api/verb", big + "Cookie: velmor_token=" + test::kToken + "\r\n"), 401},
      {"another host",
       "POST /api/verb?token=" + std::string(test::kToken) +
           " HTTP/1.1\r\nHost: elsewhere.example\r\n" + big,
       403},
      {"over the limit with the token",
       head("POST /api/verb", "Content-Length: 16777217\r\nAuthorization: Bearer " +
                                  std::string(test::kToken) + "\r\n"),
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net::Socket socket = connect();
    ASSERT_TRUE(socket.write_all(c.head + "\r\n").ok());
    // Not a byte of the body is sent: the answer comes all the same.
    ASSERT_TRUE(net::wait_readable(socket.fd(), net::Clock::now() + 20s));
    EXPECT_EQ(test::status_of(net::test::read_until_closed(socket)), c.status);
  }
}

TEST_F(ServeLoop, ARequestWithTheTokenPastTheTrustedPlacesIsAnsweredOnceOneIsGivenBack) {
  // Open WebSockets hold every trusted place.
  std::vector<net::Socket> holders;
  for (std::size_t i = 0; i < kPlaces.trusted; ++i) {
    holders.push_back(connect());
    ASSERT_TRUE(holders.back().write_all(test::opening()).ok());
    ASSERT_EQ(test::read_upgrade(holders.back()), test::kUpgraded);
  }
  net::Socket waiting = connect();
  ASSERT_TRUE(
      waiting.write_all(head(std::string("GET /api/health?token=") + test::kToken) + "\r\n").ok());
  EXPECT_FALSE(net::wait_readable(waiting.fd(), net::Clock::now() + 500ms))
      << "answered while every trusted place was held";
  holders.front().close();
  ASSERT_TRUE(net::wait_readable(waiting.fd(), net::Clock::now() + 20s));
  EXPECT_EQ(test::status_of(net::test::read_until_closed(waiting)), 200);
}

}  // namespace
}  // namespace velmor::server
