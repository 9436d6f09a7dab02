// The clock route of a real Windows agent, paired with one desk: set to the desk's own time
// (which leaves the machine's clock where it is), a time before the build refused, and a time
// past what Windows converts refused in the system's words.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "agent_peers.hpp"
#include "deploy/agent_client.hpp"
#include "paired_agent.hpp"

namespace velmor::test {
namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class AgentClockOnWindows : public ::testing::Test {
 protected:
  std::string post_clock(const std::string& body) const {
    return tls_exchange(agent_.agent().address(),
                        "POST /clock HTTP/1.1\r\nAuthorization: Bearer " + std::string(kDeskToken) +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                            body)
        .bytes;
  }

  PairedAgent agent_{"agent-clock"};
};

TEST_F(AgentClockOnWindows, TheDesksTimeIsSetWithTheBoardsClock) {
  const Result<nlohmann::json> answer = set_target_clock(agent_.record());
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->value("hardware_clock", false), true) << answer->dump();
  for (const char* key : {"now_ms", "was_ms"}) {
    EXPECT_LT(std::llabs(answer->value(key, std::int64_t{0}) - now_ms()), 10'000) << key;
  }
}

TEST_F(AgentClockOnWindows, TimesItCannotSetAreRefused) {
  const std::string before_build = post_clock(R"({"unix_ms":0})");
  EXPECT_TRUE(before_build.starts_with("HTTP/1.1 409 ")) << before_build;
  EXPECT_TRUE(body_of(before_build)
                  .starts_with(R"({"error":"the time sent, 1970-01-01 00:00:00 UTC, is before )"
                               R"(this Velmor was built ()"))
      << before_build;

  const std::string past_file_times = post_clock(R"({"unix_ms":9223372036854775807})");
  EXPECT_TRUE(past_file_times.starts_with("HTTP/1.1 403 ")) << past_file_times;
  // The system's words for ERROR_INVALID_PARAMETER (87).
  EXPECT_EQ(body_of(past_file_times),
            nlohmann::json({{"error", std::system_category().message(87)}, {"how", ""}}).dump());
}

}  // namespace
}  // namespace velmor::test
