// The WebSocket endpoint with a raw client on loopback, carrying a route whose runs are `sh`
// scripts: a run's end in the close frame, and the client's side watched while a run goes on.
#include "server/websocket.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/http_peers.hpp"
#include "net/http_reader.hpp"
#include "net/http_writer.hpp"
#include "server/process_watch.hpp"
#include "server/serve_exchange.hpp"
#include "server/stream_events.hpp"
#include "server/ws_client.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using test::masked_frame;
using test::opening;
using test::read_upgrade;
using test::Received;
using test::split_frames;

// A carried route that runs its body, a JSON string, as an `sh` script with keep-alives every
// 100 ms.
Status sh_route(std::string_view body, const ServeState&, WsWriter& writer) {
  StreamRun run;
  run.program = "/bin/sh";
  run.argv = {"-c", nlohmann::json::parse(body).get<std::string>()};
  run.folder = "/";
  run.label = "`sh`";
  run.keep_alive = 100ms;
  return serve_stream_events(run, writer);
}
constexpr std::array<CarriedEntry, 1> kShRoutes{{{"/sh", sh_route}}};

// A raw client of an endpoint carrying kShRoutes, on a server thread of its own.
class ShSocket {
 public:
  explicit ShSocket(const std::string& script) {
    server_ = std::thread([this, socket = std::move(peers_.server)]() mutable {
      net::SocketHttpStream stream(socket);
      const Result<net::HttpRequest> request = net::read_http_request(stream);
      ASSERT_TRUE(request.ok());
      result_ = serve_websocket(*request, state_, std::move(socket), kShRoutes);
    });
    const std::string message = nlohmann::json{{"path", "/sh"}, {"body", script}}.dump();
    EXPECT_TRUE(peers_.client.write_all(opening()).ok());
    read_ = read_upgrade(peers_.client);
    EXPECT_TRUE(peers_.client.write_all(masked_frame(0x81, message)).ok());
  }
  ~ShSocket() {
    if (server_.joinable()) server_.join();
  }
  ShSocket(const ShSocket&) = delete;
  ShSocket& operator=(const ShSocket&) = delete;

  const net::Socket& client() const { return peers_.client; }
  // Reads until `text` has come; everything read so far.
  std::string read_until(const std::string& text) {
    std::array<char, 4096> chunk{};
    while (read_.find(text) == std::string::npos) {
      const Result<std::size_t> got = peers_.client.read_some(chunk.data(), chunk.size());
      if (!got.ok() || *got == 0) break;
      read_.append(chunk.data(), *got);
    }
    return read_;
  }
  std::string read_rest() { return read_ += net::test::read_until_closed(peers_.client); }
  Status finish() {
    server_.join();
    return result_;
  }

 private:
  net::test::HttpPeers peers_ = net::test::http_peers();
  ServeState state_ = test::fixture_state();
  std::thread server_;
  Status result_;
  std::string read_;
};

TEST(ServeWebSocket, ARunEndsInTheCloseFrameAndTheClientsCloseEndsTheConnection) {
  ShSocket socket("echo one; echo two");
  const std::string all = socket.read_until(std::string("\x88\x00", 2));
  EXPECT_TRUE(socket.client().write_all(masked_frame(0x88, "")).ok());
  const Received got = split_frames(socket.read_rest());
  EXPECT_TRUE(socket.finish().ok());
  EXPECT_EQ(got.bytes, std::string(kStreamHead) +
                           "data: one\n\ndata: two\n\ndata: {\"event\":\"done\",\"ok\":true}\n\n");
  EXPECT_TRUE(got.closed_by_frame) << got.rest;
}

// A run that sleeps until it is stopped, having sent the ids of its shell and its sleep.
constexpr const char* kSleepingRun = "sleep 300 & echo \"$$ $!\"; wait";

// The process group of a kSleepingRun, read from its first event; 0 when none came.
long run_group(ShSocket& socket) {
  const std::string seen = socket.read_until("\n\n");
  const std::size_t data = split_frames(seen).bytes.find("data: ");
  if (data == std::string::npos) return 0;
  std::istringstream pids(split_frames(seen).bytes.substr(data + 6));
  long group = 0;
  pids >> group;
  return group;
}

TEST(ServeWebSocket, AClientThatClosesMidRunGetsACloseFrameAndEndsTheRunsWholeGroup) {
  ShSocket socket(kSleepingRun);
  const long group = run_group(socket);
  ASSERT_NE(group, 0);
  // A close with 1000: the server answers with its own close frame of the same code, then ends.
  EXPECT_TRUE(socket.client().write_all(masked_frame(0x88, std::string("\x03\xE8", 2))).ok());
  const std::string all = socket.read_rest();
  EXPECT_TRUE(all.ends_with(ws_close_frame(1000))) << split_frames(all).rest;
  EXPECT_TRUE(socket.finish().ok());
  EXPECT_TRUE(test::group_ends_within(group, 5000ms));
}

TEST(ServeWebSocket, ABreachMidRunFailsTheConnectionWithItsCodeAndEndsTheRun) {
  ShSocket socket(kSleepingRun);
  const long group = run_group(socket);
  ASSERT_NE(group, 0);
  // A fragmented ping: the reader fails the connection with 1002, and the run goes.
  EXPECT_TRUE(socket.client().write_all(masked_frame(0x09, "p")).ok());
  const std::string all = socket.read_rest();
  EXPECT_TRUE(all.ends_with(ws_close_frame(kWsProtocolError))) << split_frames(all).rest;
  EXPECT_TRUE(socket.finish().ok());
  EXPECT_TRUE(test::group_ends_within(group, 5000ms));
}

TEST(ServeWebSocket, AClientThatNeverAnswersTheCloseFrameIsLetGo) {
  ShSocket socket("echo one");
  // Without the server's shutdown the reads below would wait until this time-out.
  ASSERT_TRUE(socket.client().set_read_timeout(60s).ok());
  const Received got = split_frames(socket.read_rest());
  EXPECT_TRUE(got.closed_by_frame) << got.rest;
  char byte = 0;
  const Result<std::size_t> after = socket.client().read_some(&byte, 1);
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_EQ(*after, 0U);
  EXPECT_TRUE(socket.finish().ok());
}

}  // namespace
}  // namespace velmor::server
