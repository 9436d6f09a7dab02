// Answers as they go out on a real connection, byte for byte, and through a writer of messages.
#include "net/http_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/http_peers.hpp"

namespace velmor::net {
namespace {

TEST(HttpWriter, ABadRequestIsTheFixedHeadAndTheJsonBody) {
  test::HttpPeers peers = test::http_peers();
  SocketHttpStream stream(peers.server);
  ASSERT_TRUE(serve_bad_request(stream, "x").ok());
  peers.server.close();
  EXPECT_EQ(test::read_until_closed(peers.client),
            "HTTP/1.1 400 Bad Request\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
            "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n"
            "\r\n{\"error\":\"x\"}");
}

TEST(HttpWriter, ALargeBodyFollowsItsHeadWhole) {
  test::HttpPeers peers = test::http_peers();
  const std::string body(1 << 20, 'b');
  std::thread server([&] {
    SocketHttpStream stream(peers.server);
    EXPECT_TRUE(serve_respond(stream, 200, "image/webp", body, "X-A: 1\r\n").ok());
    peers.server.close();
  });
  const std::string all = test::read_until_closed(peers.client);
  server.join();
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: image/webp\r\nContent-Length: 1048576\r\n"
      "X-Content-Type-Options: nosniff\r\nX-A: 1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(all, head + body);
}

TEST(HttpWriter, ReasonsAndJsonErrorBodies) {
  const std::pair<int, const char*> reasons[] = {
      {200, "OK"},        {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Error"},       {500, "Error"}};
  for (const auto& [status, reason] : reasons) EXPECT_EQ(reason_phrase(status), reason);
  EXPECT_EQ(json_error_body("a \"q\"\n\x01"), R"({"error":"a \"q\"\n\u0001"})");
  EXPECT_EQ(json_error_body("no", "ask"), R"({"error":"no","how":"ask"})");
}

// A WebSocket's writer as the answer sees it: each write one message.
class MessageWriter final : public HttpWriter {
 public:
  Status write_all(std::string_view bytes) override {
    messages.emplace_back(bytes);
    return ok();
  }
  std::vector<std::string> messages;
};

TEST(HttpWriter, TheWebSocketSideAnswersNotFoundThroughItsWriter) {
  MessageWriter writer;
  ASSERT_TRUE(serve_respond_ws_side(writer, R"({"error":"e"})").ok());
  std::string all;
  for (const std::string& message : writer.messages) all += message;
  EXPECT_EQ(all,
            "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 13\r\n"
            "X-Content-Type-Options: nosniff\r\nCache-Control: no-store\r\nConnection: close\r\n"
            "\r\n{\"error\":\"e\"}");
}

}  // namespace
}  // namespace velmor::net
