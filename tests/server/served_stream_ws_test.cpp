// The WebSocket endpoint of the built program: npm `ws`, an independent client, reads the same
// answer of a real verb as binary messages that the plain stream route writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "server/served_stream.hpp"

namespace velmor::server {
namespace {

using test::kComms;
using test::served_post;
using test::ServedStream;

constexpr const char* kPeers = VELMOR_SOURCE_DIR "/tests/peers";

// What the `ws` client printed for one connection.
nlohmann::json ws_peer_answer(const velmor::test::ServedAt& at, const std::string& message) {
  const velmor::test::ProgramOutput out =
      velmor::test::run_program({VELMOR_SOURCE_DIR "/tests/server/ws_peer.js", kPeers,
                                 "ws://" + at.address + "/api/ws?token=" + at.token, message},
                                "/usr/bin/node");
  EXPECT_EQ(out.exit_code, 0) << out.err;
  return nlohmann::json::parse(out.out, nullptr, false);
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
