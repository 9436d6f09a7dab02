// Turns run with the real readers of each assistant's output, against stand-ins that speak a few
// lines of each assistant's format.
#include <gtest/gtest.h>

#include <string>

#include "cli/assist/assist_turn.hpp"
#include "cli/assist/line_changing.hpp"
#include "turn_stand_in.hpp"

namespace velmor::cli {
namespace {

// Differs from the loop tests only in the stream maker: make_backend_stream picks the reader for
// the turn's backend, so the scripts have to print that assistant's own lines.
class AssistTurnReaders : public StandInTurnTest {
 protected:
  TurnRun run(const AssistTurn& turn) { return run_with(turn, make_backend_stream); }
};

// The script echoes this between single quotes, so the text must not contain a single quote.
constexpr const char* kBashRequest =
    R"({"type":"control_request","request_id":"r7","request":{"subtype":"can_use_tool",)"
    R"("tool_name":"Bash","input":{"command":"velmor deploy seat"}}})";

// The session line has to come before the request, because the hint on standard error takes its
// id, s-42, from there. The turn still ends with 0 although the command was not run: asking is not
// a failure.
TEST_F(AssistTurnReaders, ClaudePermissionRequestIsAnsweredAndShownWithTheSession) {
  const AssistTurn turn =
      turn_with(std::string("IFS= read -r prompt\n") +
                    "echo '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s-42\"}'\n"
                    "echo '" +
                    kBashRequest +
                    "'\n"
                    "IFS= read -r answer; printf '%s\\n' \"$answer\" > answer.txt\n"
                    "echo '{\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,"
                    "\"session_id\":\"s-42\"}'\n",
                AssistBackend::claude);
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok()) << result.result.error().root();
  EXPECT_EQ(*result.result, 0);
  // The expected answer comes from the same function given the same request, so this checks that
  // the answer reaches the child unaltered as one line, not what it says.
  const std::optional<std::string> answer = answer_control_request(kBashRequest);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(recorded("answer.txt"), *answer + "\n");
  EXPECT_EQ(result.err,
            "\n? This changes a running line, and was not run:\n    velmor deploy seat\n"
            "To run it: velmor assist --resume s-42 --approve '<the command above>' \"yes\"\n");
}

// The script itself exits with status 0, so the code 1 comes from the turn.failed line. Its
// message is shown in place of the text about how the child ended, and the assistant's words stay
// on standard output.
TEST_F(AssistTurnReaders, CodexFailedTurnShowsItsReason) {
  const AssistTurn turn = turn_with(
      "cat >/dev/null\n"
      "echo '{\"type\":\"thread.started\",\"thread_id\":\"t-1\"}'\n"
      "echo '{\"type\":\"item.completed\",\"item\":{\"id\":\"i\",\"type\":\"agent_message\","
      "\"text\":\"Looked.\"}}'\n"
      "echo '{\"type\":\"turn.failed\",\"error\":{\"message\":\"quota\"}}'\n",
      AssistBackend::codex);
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 1);
  EXPECT_EQ(result.out, "Looked.\n");
  EXPECT_EQ(result.err, "quota\n");
}

}  // namespace
}  // namespace velmor::cli
