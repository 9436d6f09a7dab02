// The WebSocket endpoint with a raw client on loopback: the three refusals and the origin rule,
// the 101 answer for the protocol's sample key, the first message and its 404 for a path that is
// not carried, the client's close frame answered by the server's, a carried stream whose answer
// comes back in binary messages ending in the close frame.
#include "server/websocket.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/http_peers.hpp"
#include "net/http_reader.hpp"
#include "net/http_writer.hpp"
#include "server/serve_exchange.hpp"
#include "server/stream_events.hpp"
#include "server/ws_client.hpp"
#include "server/ws_frames.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using test::kSampleKey;
using test::kUpgraded;
using test::masked_frame;
using test::opening;
using test::read_upgrade;
using test::Received;
using test::split_frames;
using test::talk;
using test::upgrade_request;

// Opens a WebSocket through the connection handler, sends `frame` once the 101 answer has come,
// and gives everything received after that answer until the server closed.
std::string after_upgrade_and(const std::string& frame) {
  net::test::HttpPeers peers = net::test::http_peers();
  const ServeState state = test::fixture_state();
  const ServeServices services = test::fixture_services();
  std::thread server([&, socket = std::move(peers.server)]() mutable {
    (void)serve_handle_request(std::move(socket), state, services);
  });
  EXPECT_TRUE(peers.client.write_all(opening()).ok());
  EXPECT_EQ(read_upgrade(peers.client), kUpgraded);
  EXPECT_TRUE(peers.client.write_all(frame).ok());
  std::string rest = net::test::read_until_closed(peers.client);
  server.join();
  return rest;
}

TEST(ServeWebSocket, RefusalsAndTheOriginRule) {
  const std::string not_a_websocket =
      R"({"error":"`/api/ws` is a WebSocket","how":"Open it with `new WebSocket(...)`; for a )"
      R"(plain request use `POST /api/stream`."})";
  const std::string no_upgrade = "expected `Upgrade: websocket`";
  const std::string other_site = "a WebSocket from another site";
  const auto answer = [](int status, const char* type, const std::string& body) {
    return net::http_answer_head(status, type, body.size(), net::kNoStoreLine) + body;
  };
  struct Case {
    const char* name;
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {"no key", upgrade_request("Upgrade: websocket\r\n"),
       answer(400, "application/json", not_a_websocket)},
      {"no upgrade", upgrade_request("Sec-WebSocket-Key: k\r\n"),
       answer(400, "text/plain", no_upgrade)},
      {"websockets", upgrade_request("Upgrade: websockets\r\nSec-WebSocket-Key: k\r\n"),
       answer(400, "text/plain", no_upgrade)},
      {"capitals are the same word",
       upgrade_request("Upgrade: WebSocket\r\nSec-WebSocket-Key: " + std::string(kSampleKey) +
                       "\r\n"),
       kUpgraded},
      {"origin of this host", opening("Origin: http://127.0.0.1:7373\r\n"), kUpgraded},
      {"any scheme", opening("Origin: app://127.0.0.1:7373\r\n"), kUpgraded},
      {"empty origin", opening("Origin: \r\n"), kUpgraded},
      {"a name for the address", opening("Origin: http://localhost:7373\r\n"),
       answer(403, "text/plain", other_site)},
      {"a slash after the port", opening("Origin: http://127.0.0.1:7373/\r\n"),
       answer(403, "text/plain", other_site)},
      {"null", opening("Origin: null\r\n"), answer(403, "text/plain", other_site)},
      {"another site", opening("Origin: http://example.com\r\n"),
       answer(403, "text/plain", other_site)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client ends its side after the request, so an upgraded connection ends at its read.
    EXPECT_EQ(test::exchange(c.request), c.answer);
  }
}

TEST(ServeWebSocket, TheAcceptValueOfTheProtocolsSampleKey) {
  EXPECT_EQ(ws_accept_value(kSampleKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(ws_accept_value(std::string(" \t") + kSampleKey + " "), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(ServeWebSocket, TheFirstMessageNamesThePathAndASortedBody) {
  const CarriedRequest stream =
      carried_request(R"({"path":"/api/stream","body":{"stdin":"x","argv":["hmi","watch"]}})");
  EXPECT_EQ(stream.path, "/api/stream");
  EXPECT_EQ(stream.body, R"({"argv":["hmi","watch"],"stdin":"x"})");
  const CarriedRequest bare = carried_request(R"({"path":"/api/stream","extra":1})");
  EXPECT_EQ(bare.body, "");
  EXPECT_EQ(carried_request(R"({"path":7,"body":null})").path, "");
  EXPECT_EQ(carried_request(R"({"path":7,"body":null})").body, "null");
  EXPECT_EQ(carried_request("not json").path, "");
}

// The 404 answer to a first message naming `path`, which is not carried.
std::string not_carried(const std::string& path) {
  const std::string body =
      net::json_error_body("`" + path + "` is not a stream this carries",
                           "One of /api/stream, /api/assist, /api/assist/setup.");
  return net::http_answer_head(404, "application/json", body.size(), net::kNoStoreLine) + body;
}

TEST(ServeWebSocket, APathThatIsNotCarriedGetsA404AndTheCloseFrame) {
  struct Case {
    std::string message;
    std::string path;
  };
  const Case cases[] = {
      {R"({"path":"/api/verb","body":{"argv":["describe"]}})", "/api/verb"},
      {"not json", ""},
      {R"({"body":{}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Received got = split_frames(talk({c.message}, false));
    EXPECT_EQ(got.head, kUpgraded);
    EXPECT_EQ(got.bytes, not_carried(c.path));
    EXPECT_TRUE(got.closed_by_frame) << got.rest;
  }
}

TEST(ServeWebSocket, FirstMessagesPastTheMemoryForThemAreEachAnswered) {
  // Six connections at once, each with a first message of 128 KiB, in room for 256 KiB: each
  // waits for room in turn, and each is answered.
  constexpr std::size_t kSize = std::size_t{128} * 1024;
  WsMemoryBudget budget(2 * kSize);
  ServeServices services = test::fixture_services();
  services.ws_messages = &budget;
  const ServeState state = test::fixture_state();
  const std::string frame = masked_frame(0x82, std::string(kSize, 'x'));
  constexpr int kConnections = 6;
  std::vector<net::test::HttpPeers> peers;
  for (int i = 0; i < kConnections; ++i) peers.push_back(net::test::http_peers());
  std::vector<std::string> answers(kConnections);
  std::vector<std::thread> threads;
  for (int i = 0; i < kConnections; ++i) {
    threads.emplace_back(
        [&, i] { (void)serve_handle_request(std::move(peers[i].server), state, services); });
    threads.emplace_back([&, i] {
      const net::Socket& client = peers[i].client;
      if (!client.write_all(opening()).ok()) return;
      answers[i] = read_upgrade(client);
      if (!client.write_all(frame).ok()) return;
      answers[i] += net::test::read_until_closed(client);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(i);
    const Received got = split_frames(answers[i]);
    EXPECT_EQ(got.head, kUpgraded);
    EXPECT_EQ(got.bytes, not_carried(""));
    EXPECT_TRUE(got.closed_by_frame) << got.rest;
  }
  EXPECT_EQ(budget.in_use(), 0U);
}

TEST(ServeWebSocket, AFirstMessageThatBreaksTheProtocolGetsTheCloseFrameWithItsCode) {
  const struct {
    std::string frame;
    std::uint16_t code;
  } cases[] = {
      {masked_frame(0xC1, R"({"path":"/api/stream"})"), kWsProtocolError},
      {masked_frame(0x81, "{\"path\":\"\xFF\"}"), kWsInvalidData},
      // Announced one byte over the limit: refused before a byte of it is sent.
      {std::string("\x82\xFF\x00\x00\x00\x00\x01\x00\x00\x01\x12\x34\x56\x78", 14), kWsTooBig},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Nothing of the frame is served: the close frame alone comes, then the end.
    EXPECT_EQ(after_upgrade_and(c.frame), ws_close_frame(c.code));
  }
}

TEST(ServeWebSocket, AClientsCloseFrameIsAnsweredWithOneAndABrokenOneWithItsCode) {
  const auto code = [](std::uint16_t c) {
    return std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  };
  const std::string echoed_1000 = ws_close_frame(1000);
  const std::string protocol_error = ws_close_frame(kWsProtocolError);
  struct Case {
    const char* name;
    std::string payload;
    std::string answer;  // all the client receives after the 101 answer
  };
  const Case cases[] = {
      {"no payload", "", std::string(kWsCloseFrame)},
      {"1000", code(1000), echoed_1000},
      {"1000 with a reason", code(1000) + "bye", echoed_1000},
      {"1000 with a UTF-8 reason", code(1000) + "caf\xC3\xA9", echoed_1000},
      {"1001", code(1001), ws_close_frame(1001)},
      {"1011", code(1011), ws_close_frame(1011)},
      {"an application's 4000", code(4000), ws_close_frame(4000)},
      {"a library's 3000", code(3000), ws_close_frame(3000)},
      {"one byte", "\x03", protocol_error},
      {"0", code(0), protocol_error},
      {"999", code(999), protocol_error},
      {"1004", code(1004), protocol_error},
      {"1005, no code", code(1005), protocol_error},
      {"1006, no close frame", code(1006), protocol_error},
      {"1015, a TLS failure", code(1015), protocol_error},
      {"1016", code(1016), protocol_error},
      {"2999", code(2999), protocol_error},
      {"5000", code(5000), protocol_error},
      {"a reason that is not UTF-8", code(1000) + "caf\xE9", ws_close_frame(kWsInvalidData)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server's close frame, then the end of the connection.
    EXPECT_EQ(after_upgrade_and(masked_frame(0x88, c.payload)), c.answer);
  }
}

TEST(ServeWebSocket, TheStreamRouteAnswersThroughBinaryMessages) {
  // A refused verb: the whole 400 answer comes back as the route wrote it, then the close frame.
  // Later messages are read and dropped; the client's close lets the connection go.
  const Received got = split_frames(talk(
      {R"({"path":"/api/stream","body":{"stdin":"x","argv":["hmi","watch"]}})", "ignored"}, true));
  EXPECT_TRUE(got.bytes.starts_with("HTTP/1.1 400 Bad Request\r\n")) << got.bytes;
  EXPECT_TRUE(
      got.bytes.ends_with(R"("how":"Every other verb answers at once through `POST /api/verb`."})"))
      << got.bytes;
  EXPECT_TRUE(got.closed_by_frame) << got.rest;
}

}  // namespace
}  // namespace velmor::server
