// The stream route and the WebSocket endpoint of the built program: `velmor serve` runs a real
// verb as its child, and npm `ws`, an independent client, reads the same answer as binary
// messages that the plain route writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "cli/std_regex.hpp"
#include "net/http_peers.hpp"
#include "server/serve_process.hpp"
#include "server/stream_events.hpp"
#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

constexpr const char* kPeers = VELMOR_SOURCE_DIR "/tests/peers";
constexpr const char* kComms = R"({"argv":["comms","test","nowhere"]})";

std::string served_post(const velmor::test::ServedAt& at, const std::string& body) {
  net::Socket socket = velmor::test::connect_served(at.address);
  EXPECT_TRUE(socket
                  .write_all("POST /api/stream HTTP/1.1\r\nHost: " + at.address +
                             "\r\nAuthorization: Bearer " + at.token + "\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body)
                  .ok());
  return net::test::read_until_closed(socket);
}

// What the `ws` client printed for one connection.
nlohmann::json ws_peer_answer(const velmor::test::ServedAt& at, const std::string& message) {
  const velmor::test::ProgramOutput out =
      velmor::test::run_program({VELMOR_SOURCE_DIR "/tests/server/ws_peer.js", kPeers,
                                 "ws://" + at.address + "/api/ws?token=" + at.token, message},
                                "/usr/bin/node");
  EXPECT_EQ(out.exit_code, 0) << out.err;
  return nlohmann::json::parse(out.out, nullptr, false);
}

class ServedStream : public ::testing::Test {
 protected:
  void SetUp() override {
    at_ = velmor::test::served_at(serve_.line());
    ASSERT_FALSE(at_.address.empty());
  }
  velmor::test::TempFolder folder_{"served-stream"};
  velmor::test::ServeProcess serve_{
      {"--port", "0", "--token", "t0k", "--dir", folder_.path().string()}};
  velmor::test::ServedAt at_;
};

TEST_F(ServedStream, AVerbRunsAsAChildAndEndsWithItsExitCode) {
  const std::string answer = served_post(at_, kComms);
  ASSERT_TRUE(answer.starts_with(kStreamHead)) << answer;
  // The verb's own report line, then the runner's end naming the command with `--json`.
  const std::string events = answer.substr(kStreamHead.size());
  EXPECT_TRUE(events.starts_with("data: {")) << events;
  static const std::regex kEnd(
      R"(data: \{"event":"done","ok":false,"reason":"`velmor comms test nowhere --json` )"
      R"(stopped with exit code [1-9][0-9]*"\}\n\n$)");
  EXPECT_TRUE(std::regex_search(events, kEnd)) << events;
}

TEST_F(ServedStream, AWebSocketClientReadsTheSameAnswerInBinaryMessages) {
  if (!std::filesystem::exists(std::string(kPeers) + "/node_modules/ws")) {
    GTEST_SKIP() << "ws is not installed in tests/peers: run scripts/setup";
  }
  const std::string plain = served_post(at_, kComms);
  const nlohmann::json carried =
      ws_peer_answer(at_, std::string(R"({"path":"/api/stream","body":)") + kComms + "}");
  EXPECT_EQ(carried.value("text", ""), plain);
  EXPECT_EQ(carried.value("binary", false), true);
  EXPECT_EQ(carried.value("code", 0), 1005);  // a close frame without a status code

  const nlohmann::json refused = ws_peer_answer(at_, R"({"path":"/api/verb"})");
  EXPECT_TRUE(refused.value("text", "").starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_TRUE(refused.value("text", "")
                  .ends_with(R"({"error":"`/api/verb` is not a stream this carries",)"
                             R"("how":"One of /api/stream, /api/assist, /api/assist/setup."})"));
}

}  // namespace
}  // namespace velmor::server
