// The accept loop under hostile clients: strangers that connect and say nothing, trickle their
// head or their body, announce a body they never send, or send a fragment and stop, never keep a
// request with the token from being answered; requests with the token past the trusted places wait
// for one to be given back. Connections kept alive for a browser's next request: answered on one
// connection, closed when silent for too long, and never keeping a newer request out of a place.
#include "server/serve_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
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

constexpr net::PlaceLimits kPlaces{.trusted = 4,
                                   .strangers = 8,
                                   .whole_start = kServePlaces.whole_start,
                                   .judged_from_whole_start = kServePlaces.judged_from_whole_start};

// A server of the fixture's state on a port of its own, within `kPlaces`. The loop never ends:
// its thread keeps the listener and is let go.
class ServeLoop : public ::testing::Test {
 protected:
  explicit ServeLoop(net::PlaceLimits places = kPlaces) {
    const auto listener = std::make_shared<net::Listener>(
        net::listen(net::parse_socket_address("127.0.0.1:0").value()).value());
    address_ = "127.0.0.1:" + std::to_string(listener->port());
    const auto state = std::make_shared<const ServeState>(test::fixture_state());
    const auto services = std::make_shared<const ServeServices>(test::fixture_services());
    std::thread([listener, state, services, places] {
      serve_connections(*listener, state, services, places);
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
    // Connections that have sent nothing wait for their first bytes without a place: none was
    // put out for the requests.
    if (c.opening.empty()) {
      EXPECT_EQ(flood.reopened(), 0U);
    }
  }
}

TEST_F(ServeLoop, AFloodOfFragmentsNeverTakesARequestAway) {
  // A fragment and nothing more, from twice as many connections as the strangers have places,
  // each opened again at once when it is put out, from the address the requests come from too.
  for (const std::string& fragment :
       {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xFC\x03\x03", 11),
        std::string("GET /api/health HTTP/1.1\r\nHo")}) {
    SCOPED_TRACE(fragment.size());
    net::test::HostileFlood flood(
        2 * kPlaces.strangers, [&] { return net::test::open_plain(address_, fragment); }, "", 1ms);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(health(), 200) << i;
    EXPECT_GT(flood.reopened(), 0U);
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

// One answer, read as far as its Content-Length says; empty when the connection ended first.
std::string read_answer(const net::Socket& socket) {
  std::string all;
  std::size_t wanted = std::string::npos;
  char chunk[4096];
  while (wanted == std::string::npos || all.size() < wanted) {
    const Result<std::size_t> got = socket.read_some(chunk, sizeof chunk);
    if (!got.ok() || *got == 0) return "";
    all.append(chunk, *got);
    const std::size_t end = all.find("\r\n\r\n");
    if (wanted == std::string::npos && end != std::string::npos) {
      const std::size_t length = all.find("Content-Length: ");
      wanted = end + 4 + std::stoul(all.substr(length + 16));
    }
  }
  return all;
}

// Whether the server closes the connection by `until`, sending nothing more.
bool closed_by_server(const net::Socket& socket, net::Clock::time_point until) {
  if (!net::wait_readable(socket.fd(), until)) return false;
  char byte = 0;
  const Result<std::size_t> got = socket.read_some(&byte, 1);
  return !got.ok() || *got == 0;
}

// One trusted place and two for strangers, a connection let be silent for 30 s.
class ServeLoopKeptAlive : public ServeLoop {
 protected:
  ServeLoopKeptAlive() : ServeLoop({.trusted = 1, .strangers = 2}) {}

  // A request with the token that asks to keep the connection.
  std::string kept(const std::string& line, const std::string& headers = "") const {
    return head(line, "Authorization: Bearer " + std::string(test::kToken) +
                          "\r\nConnection: keep-alive\r\n" + headers) +
           "\r\n";
  }

  // A connection that has had one answer and is kept for its next request.
  net::Socket kept_connection() const {
    net::Socket socket = connect();
    EXPECT_TRUE(socket.write_all(kept("GET /api/health")).ok());
    EXPECT_EQ(test::status_of(read_answer(socket)), 200);
    return socket;
  }

  // The status of a request with the token on a new connection, 0 when no answer began in 5 s:
  // far sooner than a kept connection's 30 s of silence end.
  int health_soon() const {
    net::Socket socket = connect();
    if (!socket.write_all(head(std::string("GET /api/health?token=") + test::kToken) + "\r\n")
             .ok() ||
        !net::wait_readable(socket.fd(), net::Clock::now() + 5s)) {
      return 0;
    }
    return test::status_of(net::test::read_until_closed(socket));
  }
};

TEST_F(ServeLoopKeptAlive, ABrowsersRequestsShareOneConnectionUntilOneIsAnsweredWithClose) {
  struct Step {
    const char* name;
    std::string request;
    int status;
    const char* connection;  // the answer's Connection header
  };
  const std::string asset = "GET /assets/app-3f2a91.js";
  const Step steps[] = {
      {"health", kept("GET /api/health"), 200, "keep-alive"},
      {"an asset", kept(asset), 200, "keep-alive"},
      {"the page with its cookie", kept("GET /?token=" + std::string(test::kToken)), 200,
       "keep-alive"},
      {"an asset again", kept(asset), 200, "keep-alive"},
      // A route of its own words closes the connection as it always did.
      {"no route", kept("GET /nowhere"), 404, "close"},
  };
  net::Socket socket = connect();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(socket.write_all(step.request).ok());
    const std::string answer = read_answer(socket);
    EXPECT_EQ(test::status_of(answer), step.status);
    EXPECT_NE(answer.find(std::string("\r\nConnection: ") + step.connection + "\r\n"),
              std::string::npos);
  }
  EXPECT_TRUE(closed_by_server(socket, net::Clock::now() + 20s));

  // A client that says close, or does not ask to keep it, has its connection closed.
  for (const std::string& request :
       {kept("GET /api/health", "Connection: close\r\n"),
        head("GET /api/health", "Authorization: Bearer " + std::string(test::kToken) + "\r\n") +
            "\r\n"}) {
    net::Socket once = connect();
    ASSERT_TRUE(once.write_all(request).ok());
    const std::string answer = net::test::read_until_closed(once);
    EXPECT_EQ(test::status_of(answer), 200);
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
  }
}

TEST_F(ServeLoopKeptAlive, AConnectionWaitingForItsNextRequestHoldsNoTrustedPlace) {
  // The one trusted place is not held by the kept connection while it waits.
  net::Socket idle = kept_connection();
  EXPECT_EQ(health_soon(), 200);
  // And the kept connection is still served after that.
  ASSERT_TRUE(idle.write_all(kept("GET /api/health")).ok());
  EXPECT_EQ(test::status_of(read_answer(idle)), 200);
}

TEST_F(ServeLoopKeptAlive, IdleKeptConnectionsArePutOutWhenTheStrangersPlacesRunOut) {
  // Two kept connections fill both strangers' places.
  net::Socket first = kept_connection();
  net::Socket second = kept_connection();
  // A kept connection goes back to a stranger's place once its answer is written, which on a busy
  // machine can come after its client has read the answer: a newcomer in that moment still finds
  // a place free. So newcomers come, each answered, until one finds both places held by the idle
  // connections and one of them is put out for it.
  const auto either_closed = [&](net::Clock::time_point until) {
    while (net::Clock::now() < until) {
      const auto soon = net::Clock::now() + 50ms;
      if (closed_by_server(first, soon) || closed_by_server(second, soon)) return true;
    }
    return false;
  };
  bool put_out = false;
  for (int newcomer = 0; newcomer < 5 && !put_out; ++newcomer) {
    EXPECT_EQ(health_soon(), 200);
    put_out = either_closed(net::Clock::now() + 10s);
  }
  EXPECT_TRUE(put_out) << "no idle connection was put out for five new ones";
}

// Room for four connections that have sent nothing yet.
class ServeLoopSmallRoom : public ServeLoop {
 protected:
  ServeLoopSmallRoom() : ServeLoop({.trusted = 4, .strangers = 8, .waiting = 4}) {}
};

TEST_F(ServeLoopSmallRoom, SilentPeersPastTheRoomCloseTheOneHeldLongestAndRequestsAreAnswered) {
  // Three times the room, each opened again once the server closes it.
  net::test::HostileFlood flood(12, [&] { return net::test::open_plain(address_, ""); });
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (flood.reopened() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(flood.reopened(), 0U) << "no silent peer was closed to make room";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(health(), 200);
}

// The accept loop's silent time made short.
class ServeLoopIdle : public ServeLoop {
 protected:
  ServeLoopIdle() : ServeLoop({.trusted = 4, .strangers = 8, .first_byte_time = 700ms}) {}
};

TEST_F(ServeLoopIdle, ANewConnectionThatSaysNothingIsClosedOnceSilentForTooLong) {
  const net::Socket socket = connect();
  EXPECT_FALSE(net::wait_readable(socket.fd(), net::Clock::now() + 200ms))
      << "closed before its silent time was up";
  EXPECT_TRUE(closed_by_server(socket, net::Clock::now() + 10s));
}

TEST_F(ServeLoopIdle, AKeptConnectionIsClosedOnceSilentForLongerThanANewOneMayBe) {
  net::Socket socket = connect();
  const std::string request =
      head("GET /api/health", "Authorization: Bearer " + std::string(test::kToken) +
                                  "\r\nConnection: keep-alive\r\n") +
      "\r\n";
  // A request within the silent time is answered on the same connection.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(socket.write_all(request).ok());
    ASSERT_EQ(test::status_of(read_answer(socket)), 200);
  }
  EXPECT_FALSE(net::wait_readable(socket.fd(), net::Clock::now() + 200ms))
      << "closed before its silent time was up";
  EXPECT_TRUE(closed_by_server(socket, net::Clock::now() + 10s));
}

}  // namespace
}  // namespace velmor::server
