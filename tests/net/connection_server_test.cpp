#include "net/connection_server.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmor::net {
namespace {

using namespace std::chrono_literals;

SocketAddress server_loopback(std::uint16_t port) {
  return parse_socket_address("127.0.0.1:" + std::to_string(port)).value();
}

// Answers each line with the same line; "bye" is answered and then ends the connection, and
// "big" is answered with 256 KiB, more than a socket buffer takes at once.
class LineEcho final : public ConnectionHandler {
 public:
  bool serve(std::string& input, std::string& output) override {
    for (std::size_t end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
      const std::string line = input.substr(0, end);
      input.erase(0, end + 1);
      output += line == "big" ? std::string(256 * 1024, 'x') : line + "\n";
      if (line == "bye") return false;
    }
    return true;
  }
};

// Greets once, as soon as the connection opens.
class Greeter final : public ConnectionHandler {
 public:
  bool serve(std::string& input, std::string&) override {
    input.clear();
    return true;
  }
  Clock::time_point wake_at() const override {
    return greeted_ ? Clock::time_point::max() : Clock::time_point::min();
  }
  bool wake(std::string& output) override {
    greeted_ = true;
    output += "hello\n";
    return true;
  }

 private:
  bool greeted_ = false;
};

struct Server {
  std::unique_ptr<ConnectionServer> server;
  std::mutex mutex;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> drops;  // dropped port, newer port

  explicit Server(ServerLimits limits, HandlerFactory factory = {}) {
    if (!factory) factory = [](const SocketAddress&) { return std::make_unique<LineEcho>(); };
    server =
        ConnectionServer::start(listen(server_loopback(0)).value(), limits, std::move(factory),
                                [this](const SocketAddress& dropped, const SocketAddress& newer) {
                                  const std::lock_guard lock(mutex);
                                  drops.emplace_back(dropped.port(), newer.port());
                                })
            .value();
  }
};

Socket dial(std::uint16_t port) {
  Socket socket = connect(server_loopback(port), Clock::now() + 2s).value();
  EXPECT_TRUE(socket.set_blocking(true).ok());
  return socket;
}

std::uint16_t local_port(const Socket& socket) {
  return socket.local_address().value().port();
}

// The bytes the server sends within `limit` until `size` came or the stream ended.
std::string receive(const Socket& socket, std::size_t size, std::chrono::milliseconds limit = 2s) {
  std::string got;
  const Clock::time_point until = Clock::now() + limit;
  char buffer[4096];
  while (got.size() < size && Clock::now() < until) {
    Result<std::size_t> count = socket.read_within(
        buffer, std::min(sizeof buffer, size - got.size()), until - Clock::now());
    if (!count.ok() || *count == 0) break;
    got.append(buffer, *count);
  }
  return got;
}

std::string round_trip(const Socket& socket, const std::string& line) {
  EXPECT_TRUE(socket.write_all(line + "\n").ok());
  return receive(socket, line.size() + 1);
}

// True when the server ended the connection within `limit`: the stream ended or was reset.
bool ended_by_server(const Socket& socket, std::chrono::milliseconds limit) {
  char byte = 0;
  Result<std::size_t> count = socket.read_within(&byte, 1, limit);
  if (count.ok()) return *count == 0;
  return failure_of(count.error()) != IoFailure::TimedOut;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ConnectionServer, TwoHundredIdleConnectionsLeaveRoomForTheNewest) {
  Server s({.max_connections = 16, .idle_limit = 1s});
  std::vector<Socket> idle;
  for (int i = 0; i < 200; ++i) idle.push_back(dial(s.server->port()));
  const Socket newest = dial(s.server->port());
  EXPECT_EQ(round_trip(newest, "asked"), "asked\n");
  EXPECT_LE(s.server->open_connections(), 16U);
  // The earliest were dropped to let the later ones in; the last idle ones are still open.
  EXPECT_TRUE(ended_by_server(idle.front(), 1s));
  EXPECT_FALSE(idle.back().readable_now());
  // Past the idle limit every quiet connection is closed; the one that talks is not.
  const Clock::time_point begun = Clock::now();
  EXPECT_TRUE(ended_by_server(idle.back(), 3s));
  EXPECT_GE(Clock::now() - begun, 500ms);
  EXPECT_TRUE(wait_until([&] { return s.server->open_connections() == 0; }, 3s));
  const Socket later = dial(s.server->port());
  EXPECT_EQ(round_trip(later, "again"), "again\n");
}

TEST(ConnectionServer, AFullServerDropsTheConnectionQuietLongest) {
  Server s({.max_connections = 2, .idle_limit = 60s});
  const Socket first = dial(s.server->port());
  EXPECT_EQ(round_trip(first, "a"), "a\n");
  const Socket second = dial(s.server->port());
  EXPECT_EQ(round_trip(second, "b"), "b\n");
  EXPECT_EQ(round_trip(first, "a again"), "a again\n");  // now the second is the quieter one
  const Socket third = dial(s.server->port());
  EXPECT_EQ(round_trip(third, "c"), "c\n");
  EXPECT_TRUE(ended_by_server(second, 2s));
  EXPECT_EQ(round_trip(first, "still"), "still\n");
  const std::lock_guard lock(s.mutex);
  ASSERT_EQ(s.drops.size(), 1U);
  EXPECT_EQ(s.drops[0].first, local_port(second));
  EXPECT_EQ(s.drops[0].second, local_port(third));
}

// The talking peer keeps talking until the server has ended the quiet one, opened at the same
// time, for its silence; the talking one is still served then. The idle limit is well above any
// pause a loaded machine puts between two round trips.
TEST(ConnectionServer, APeerThatTalksStaysPastTheIdleLimit) {
  constexpr auto idle_limit = 2s;
  Server s({.max_connections = 4, .idle_limit = idle_limit});
  const Socket talking = dial(s.server->port());
  const Clock::time_point opened = Clock::now();  // before the server saw the quiet one
  const Socket quiet = dial(s.server->port());
  while (!quiet.readable_now() && Clock::now() - opened < 30s)
    ASSERT_EQ(round_trip(talking, "tick"), "tick\n");
  // Ended for its silence, not at once (Windows' clocks differ by some milliseconds).
  EXPECT_GE(Clock::now() - opened, idle_limit / 2);
  EXPECT_TRUE(ended_by_server(quiet, 1s));
  EXPECT_EQ(round_trip(talking, "tock"), "tock\n");
}

// A half-sent request, and a peer that reads none of its answers, hold up no one else.
TEST(ConnectionServer, NoPeerStallsTheOthers) {
  Server s({.max_connections = 8, .idle_limit = 60s});
  const Socket half = dial(s.server->port());
  ASSERT_TRUE(half.write_all("hel").ok());
  const Socket deaf = dial(s.server->port());
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(deaf.write_all("big\n").ok());
  const Socket other = dial(s.server->port());
  EXPECT_EQ(round_trip(other, "through"), "through\n");
  ASSERT_TRUE(half.write_all("lo\n").ok());
  EXPECT_EQ(receive(half, 6), "hello\n");
  // The deaf peer's answers wait for it, every byte of them.
  EXPECT_EQ(receive(deaf, 64 * 256 * 1024, 10s).size(), 64U * 256 * 1024);
}

TEST(ConnectionServer, EndsConnectionsItCannotOrMustNotServe) {
  struct Case {
    const char* what;
    std::string sent;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"the handler ends it after its answer", "bye\nlost\n", "bye\n"},
      {"a request longer than the input buffer", std::string(40, 'q'), ""},
  };
  Server s({.max_connections = 8, .idle_limit = 60s, .max_input = 32});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Socket socket = dial(s.server->port());
    ASSERT_TRUE(socket.write_all(c.sent).ok());
    EXPECT_EQ(receive(socket, c.answer.size()), c.answer);
    EXPECT_TRUE(ended_by_server(socket, 2s));
  }
  const Socket fine = dial(s.server->port());
  EXPECT_EQ(round_trip(fine, std::string(31, 'k')), std::string(31, 'k') + "\n");
}

TEST(ConnectionServer, AFactoryRefusesAndAHandlerSpeaksFirst) {
  int made = 0;
  Server s({}, [&made](const SocketAddress&) -> std::unique_ptr<ConnectionHandler> {
    if (++made > 1) return nullptr;
    return std::make_unique<Greeter>();
  });
  const Socket greeted = dial(s.server->port());
  EXPECT_EQ(receive(greeted, 6), "hello\n");
  const Socket refused = dial(s.server->port());
  EXPECT_TRUE(ended_by_server(refused, 2s));
}

TEST(ConnectionServer, TheListenerClosesAfterTheLastConnectionAllowed) {
  Server s({.max_accepted = 2});
  const Socket first = dial(s.server->port());
  const Socket second = dial(s.server->port());
  EXPECT_EQ(round_trip(second, "in"), "in\n");
  // A connection to a closed port of the kernel's own range may meet itself (TCP's simultaneous
  // open, when the kernel picks that very port as its source): that is not the server answering.
  const Result<Socket> late = connect(server_loopback(s.server->port()), Clock::now() + 1s);
  EXPECT_TRUE(!late.ok() || late->local_address().value().port() == s.server->port());
  EXPECT_EQ(round_trip(first, "still served"), "still served\n");
}

TEST(ConnectionServer, StoppingClosesTheListenerAndEveryConnection) {
  Server s({});
  const Socket open = dial(s.server->port());
  EXPECT_EQ(round_trip(open, "x"), "x\n");
  const std::uint16_t port = s.server->port();
  s.server->stop();
  EXPECT_TRUE(ended_by_server(open, 1s));
  EXPECT_FALSE(connect(server_loopback(port), Clock::now() + 1s).ok());
  s.server->stop();
}

}  // namespace
}  // namespace velmor::net
