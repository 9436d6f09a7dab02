// Turns run with the real readers of each assistant's output, against stand-ins that speak a few
// lines of each assistant's format.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/assist/assist_turn.hpp"
#include "cli/assist/line_changing.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

struct ReaderRun {
  Result<int> result = 0;
  std::string out;
  std::string err;
};

class AssistTurnReaders : public ::testing::Test {
 protected:
  AssistTurn turn_with(const std::string& body, AssistBackend backend) {
    const std::filesystem::path script = folder_.write("bin/assistant", "#!/bin/sh\n" + body);
    ::chmod(script.c_str(), 0755);
    AssistTurn turn;
    turn.backend = backend;
    turn.program = script;
    turn.folder = folder_.path();
    turn.prompt = "check the seat gap";
    return turn;
  }

  ReaderRun run(const AssistTurn& turn) {
    ReaderRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run.result = assist_run(turn);
    run.err = ::testing::internal::GetCapturedStderr();
    run.out = ::testing::internal::GetCapturedStdout();
    return run;
  }

  test::TempFolder folder_{"turn-readers"};
};

constexpr const char* kBashRequest =
    R"({"type":"control_request","request_id":"r7","request":{"subtype":"can_use_tool",)"
    R"("tool_name":"Bash","input":{"command":"velmor deploy seat"}}})";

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
  const ReaderRun result = run(turn);
  ASSERT_TRUE(result.result.ok()) << result.result.error().root();
  EXPECT_EQ(*result.result, 0);
  const std::optional<std::string> answer = answer_control_request(kBashRequest);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(folder_.read("answer.txt"), *answer + "\n");
  EXPECT_EQ(result.err,
            "\n? This changes a running line, and was not run:\n    velmor deploy seat\n"
            "To run it: velmor assist --resume s-42 --approve '<the command above>' \"yes\"\n");
}

TEST_F(AssistTurnReaders, CodexFailedTurnShowsItsReason) {
  const AssistTurn turn = turn_with(
      "cat >/dev/null\n"
      "echo '{\"type\":\"thread.started\",\"thread_id\":\"t-1\"}'\n"
      "echo '{\"type\":\"item.completed\",\"item\":{\"id\":\"i\",\"type\":\"agent_message\","
      "\"text\":\"Looked.\"}}'\n"
      "echo '{\"type\":\"turn.failed\",\"error\":{\"message\":\"quota\"}}'\n",
      AssistBackend::codex);
  const ReaderRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 1);
  EXPECT_EQ(result.out, "Looked.\n");
  EXPECT_EQ(result.err, "quota\n");
}

}  // namespace
}  // namespace velmor::cli
