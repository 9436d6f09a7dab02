// The stream route of the built program: `velmor serve` runs a real verb as its child and
// streams its lines and how it ended.
#include <gtest/gtest.h>

#include <string>

#include "cli/std_regex.hpp"
#include "server/served_stream.hpp"
#include "server/stream_events.hpp"

namespace velmor::server {
namespace {

using test::kComms;
using test::served_post;
using test::ServedStream;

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

}  // namespace
}  // namespace velmor::server
