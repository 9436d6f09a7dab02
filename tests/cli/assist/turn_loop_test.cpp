/*
 * Runs whole assistant turns against shell scripts and checks what each script received, what the
 * turn printed and which exit code it gave. StandInStream turns the scripts' simple lines into
 * events and answers, so the loop is tested apart from the real output formats. Scripts leave
 * their findings in files in the test folder, which are read after the run. A Claude script reads
 * one line, as its input stays open for replies, while a Codex script can use `cat`, since its
 * input is closed after the prompt.
 */
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json_write.hpp"
#include "cli/assist/assist_child.hpp"
#include "cli/assist/assist_turn.hpp"
#include "platform/child_process.hpp"
#include "support/scoped_env.hpp"
#include "turn_process_gone.hpp"
#include "turn_stand_in.hpp"

namespace velmor::cli {
namespace {

// A reader of the stand-ins' own little format: a JSON object with "event" is that event; a
// {"ask":X} line is answered with {"answer":X}; a `session` event's "session" becomes the
// session id.
class StandInStream final : public BackendStream {
 public:
  std::vector<AssistEvent> parse_event(std::string_view line) override {
    // With exceptions switched off, text that is not JSON gives a discarded value, which
    // is_object() refuses on the next line.
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("event")) return {};
    if (parsed["event"] == "session" && parsed.contains("session")) {
      session_ = parsed["session"].get<std::string>();
    }
    // A `session` event is passed on as well as remembered.
    return {parsed};
  }
  std::optional<std::string> current_session() const override { return session_; }
  // Returning nothing means the line asks for no answer, so nothing is written back to the child.
  std::optional<std::string> answer_control_request(std::string_view line) const override {
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("ask")) return std::nullopt;
    return json_text(nlohmann::json{{"answer", parsed["ask"]}});
  }

 private:
  std::optional<std::string> session_;
};

std::unique_ptr<BackendStream> stand_in_stream(AssistBackend, std::vector<WatchedFile>) {
  return std::make_unique<StandInStream>();
}

class AssistTurnLoop : public StandInTurnTest {
 protected:
  TurnRun run(const AssistTurn& turn) { return run_with(turn, stand_in_stream); }
};

// Scripts put this last for a turn that succeeds; without a done event the turn gives exit code 1.
constexpr const char* kDoneOk = "echo '{\"event\":\"done\",\"ok\":true}'\n";

// The script writes one argument per line. `IFS=` and `-r` keep leading blanks and backslashes, so
// stdin.txt holds the line exactly as sent.
TEST_F(AssistTurnLoop, ClaudeGetsOneUserLineAndTheArgumentsInItsFolder) {
  AssistTurn turn = turn_with(
      "printf '%s\\n' \"$@\" > argv.txt\n"
      "pwd > pwd.txt\n"
      "IFS= read -r line; printf '%s\\n' \"$line\" > stdin.txt\n" +
      std::string(kDoneOk));
  // The data is already base64 and must reach the child as it is, in a content list with the
  // picture before the prompt.
  turn.image = AssistImage{"aGVsbG8=", "image/png"};
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok()) << result.result.error().root();
  EXPECT_EQ(*result.result, 0);
  EXPECT_EQ(recorded("argv.txt"), "-p\n--verbose\n");
  // The line break that `pwd` adds is cut off, and the test's path is made canonical because the
  // temporary folder may lie behind a symbolic link.
  EXPECT_EQ(std::filesystem::path(recorded("pwd.txt").substr(0, recorded("pwd.txt").size() - 1)),
            std::filesystem::canonical(folder_.path()));
  EXPECT_EQ(recorded("stdin.txt"),
            "{\"message\":{\"content\":[{\"source\":{\"data\":\"aGVsbG8=\",\"media_type\":"
            "\"image/png\",\"type\":\"base64\"},\"type\":\"image\"},{\"text\":\"widen the "
            "tolerance\",\"type\":\"text\"}],\"role\":\"user\"},\"type\":\"user\"}\n");
  // Text mode: the done event's line break on standard output, nothing on standard error.
  EXPECT_EQ(result.out, "\n");
  EXPECT_EQ(result.err, "");
}

// The prompt is sent as bare text with a line break, not as a JSON line. If the input stayed open,
// the script would never get to its done event.
TEST_F(AssistTurnLoop, CodexGetsThePromptAndTheEndOfItsInput) {
  // `cat` ends only when the input is closed.
  AssistTurn turn = turn_with("cat > stdin.txt\n" + std::string(kDoneOk), AssistBackend::codex);
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 0);
  EXPECT_EQ(recorded("stdin.txt"), "widen the tolerance\n");
}

// Without a picture, `content` is a plain string and not a list of parts.
TEST(TurnInput, ClaudeContentIsThePromptItselfWithoutAPicture) {
  AssistTurn turn;
  turn.prompt = "why \"this\"";
  EXPECT_EQ(turn_input(turn),
            "{\"message\":{\"content\":\"why \\\"this\\\"\",\"role\":\"user\"},\"type\":\"user\"}"
            "\n");
}

TEST_F(AssistTurnLoop, ApprovedCommandReachesTheChildAndAnInheritedOneNever) {
  test::ScopedEnv env;
  // Set in the test's own environment, where a child would normally inherit it. An approval must
  // come from the turn itself, not from whatever surrounds the program.
  env.set("VELMOR_ASSIST_APPROVED", "inherited");
  const std::string body = "env > env.txt\nIFS= read -r line\n" + std::string(kDoneOk);
  // Reads env.txt afresh on each call, as the second run overwrites what the first one wrote.
  const auto approved_lines = [this] {
    std::vector<std::string> found;
    std::istringstream lines(recorded("env.txt"));
    for (std::string line; std::getline(lines, line);) {
      // rfind with position 0 can match only at the start of the line.
      if (line.rfind("VELMOR_ASSIST_APPROVED=", 0) == 0) found.push_back(line);
    }
    return found;
  };

  AssistTurn turn = turn_with(body);
  ASSERT_TRUE(run(turn).result.ok());
  EXPECT_TRUE(approved_lines().empty());

  turn.approved = "velmor deploy --line 'seat 2'";
  ASSERT_TRUE(run(turn).result.ok());
  // Exactly one line is expected, so the approved command replaces the inherited value and does
  // not stand beside it.
  EXPECT_EQ(approved_lines(),
            std::vector<std::string>{"VELMOR_ASSIST_APPROVED=velmor deploy --line 'seat 2'"});
}

TEST_F(AssistTurnLoop, ChildPathStartsWithThisProgramsFolder) {
  test::ScopedEnv env;
  // A fixed PATH makes the expected text known and still lets the script find `env`, `cat` and the
  // like.
  env.set("PATH", "/usr/bin:/bin");
  AssistTurn turn =
      turn_with("printf '%s' \"$PATH\" > path.txt\nIFS= read -r line\n" + std::string(kDoneOk));
  ASSERT_TRUE(run(turn).result.ok());
  // The running program is the test binary here, so its folder is the one expected in front.
  const Result<std::filesystem::path> own = platform::own_executable();
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(recorded("path.txt"), own->parent_path().string() + ":/usr/bin:/bin");
}

// The session line comes from the turn, not from the script. The line that is no event is dropped,
// and the carriage return before the last line break does not reach the output.
TEST_F(AssistTurnLoop, JsonStartsWithTheSessionLineAndRelaysEventsUnchanged) {
  const std::filesystem::path pipeline = folder_.write_pipeline("[pipeline]\n");
  AssistTurn turn = turn_with(
      "cat >/dev/null\n"
      "echo '{\"event\":\"changed\",\"path\":\"x\"}'\n"
      "echo 'not an event'\n"
      "printf '{\"event\":\"done\",\"ok\":true,\"reason\":\"success\"}\\r\\n'\n",
      AssistBackend::codex);
  turn.pipeline = pipeline;
  turn.json = true;
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 0);
  EXPECT_EQ(result.out, json_text(nlohmann::json{{"cwd", folder_.path().string()},
                                                 {"event", "session"},
                                                 {"pipeline", pipeline.string()}}) +
                            "\n{\"event\":\"changed\",\"path\":\"x\"}\n"
                            "{\"event\":\"done\",\"ok\":true,\"reason\":\"success\"}\n");

  // Without a pipeline the key stays in the session line with the value null, so a reader can
  // count on it being there.
  turn.pipeline.reset();
  EXPECT_EQ(run(turn).out.substr(0, 100).find(",\"pipeline\":null}\n") != std::string::npos, true);
}

// The script prints two done events. With true and then false the code is 1; the other way round
// it is 0. The string "yes" counts as failure, because only the JSON value true is success.
TEST_F(AssistTurnLoop, TheLastDoneDecidesTheExitCode) {
  struct Case {
    const char* first;
    const char* last;
    int code;
  };
  for (const Case& c :
       {Case{"true", "false", 1}, Case{"false", "true", 0}, Case{"true", "\"yes\"", 1}}) {
    AssistTurn turn =
        turn_with(std::string("cat >/dev/null\n") + "echo '{\"event\":\"done\",\"ok\":" + c.first +
                      "}'\n" + "echo '{\"event\":\"done\",\"ok\":" + c.last + "}'\n",
                  AssistBackend::codex);
    const TurnRun result = run(turn);
    ASSERT_TRUE(result.result.ok());
    EXPECT_EQ(*result.result, c.code) << c.first << " then " << c.last;
  }
}

// Three endings without a done event: error text is shown trimmed, a silent exit is described by
// its status, and a killed child by its signal. In JSON mode the message becomes the reason of a
// done event made by the turn.
TEST_F(AssistTurnLoop, NoDoneReportsTheTrimmedErrorTextOrHowTheChildEnded) {
  AssistTurn turn = turn_with("cat >/dev/null\necho '  oops ' >&2\nexit 1\n", AssistBackend::codex);
  TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 1);
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.out, "");

  turn = turn_with("cat >/dev/null\nexit 1\n", AssistBackend::codex);
  turn.json = true;
  result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 1);
  // Skips the session line, which JSON mode prints first.
  const std::string done_line = result.out.substr(result.out.find('\n') + 1);
  EXPECT_EQ(done_line,
            "{\"event\":\"done\",\"ok\":false,\"reason\":\"Codex stopped without finishing the "
            "turn (exit status: 1).\"}\n");

  // `$$` is the shell's own process id, so the script kills itself and ends by a signal instead of
  // an exit status.
  turn = turn_with("IFS= read -r line\nkill -9 $$\n");
  result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(result.err, "Claude Code stopped without finishing the turn (signal: 9 (SIGKILL)).\n");
}

// Either missing step would leave the script waiting: without the answer its second `read` blocks,
// and without the close at done its last `cat` does. The empty after_done.txt shows that nothing
// more was sent.
TEST_F(AssistTurnLoop, ControlRequestIsAnsweredAndDoneClosesTheReplyPipe) {
  // The stand-in waits for the answer, then for the end of its input after `done`.
  AssistTurn turn = turn_with(
      "IFS= read -r prompt\n"
      "echo '{\"ask\":\"r1\"}'\n"
      "IFS= read -r answer; printf '%s\\n' \"$answer\" > answer.txt\n"
      "echo '{\"event\":\"done\",\"ok\":true}'\n"
      "cat > after_done.txt\n");
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 0);
  EXPECT_EQ(recorded("answer.txt"), "{\"answer\":\"r1\"}\n");
  EXPECT_EQ(recorded("after_done.txt"), "");
}

TEST_F(AssistTurnLoop, WhatTheAssistantLeftRunningEndsWithTheTurn) {
  // The leftover keeps standard error open: the turn must not wait for it.
  AssistTurn turn = turn_with(
      "cat >/dev/null\nsleep 60 >/dev/null &\necho $! > leftover.pid\n" + std::string(kDoneOk),
      AssistBackend::codex);
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  // stoi stops at the line break that `echo` wrote after the number.
  const pid_t leftover = std::stoi(recorded("leftover.pid"));
  // The sleep lasts 60 seconds and gone_soon waits at most ten, so a leftover that merely ran out
  // by itself cannot pass.
  EXPECT_TRUE(gone_soon(leftover));
}

// Guards against a deadlock. The script blocks once its error pipe is full, before it reads input,
// while the turn has 300000 characters to write, more than the usual 64 KiB pipe. The turn must
// therefore drain error output while it is still writing.
TEST_F(AssistTurnLoop, MuchErrorTextBeforeReadingInputDoesNotStallTheTurn) {
  AssistTurn turn = turn_with(
      "head -c 1048576 /dev/zero | tr '\\0' x >&2\n"
      "IFS= read -r line\n" +
      std::string(kDoneOk));
  // An input larger than a pipe holds, so writing it waits for the stand-in to read.
  turn.image = AssistImage{std::string(300000, 'A'), "image/png"};
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 0);
}

// Octal 377 is the byte ff, which never occurs in UTF-8. No done event was seen, so the code is 1,
// and the message names the signal that ended the script.
TEST_F(AssistTurnLoop, OutputThatIsNotUtf8EndsReadingAndTheAssistant) {
  // After the bad line the stand-in writes on forever: it is ended, not waited for.
  AssistTurn turn = turn_with("cat >/dev/null\nprintf '\\377\\n'\nyes\n", AssistBackend::codex);
  const TurnRun result = run(turn);
  ASSERT_TRUE(result.result.ok());
  EXPECT_EQ(*result.result, 1);
  EXPECT_EQ(result.err, "Codex stopped without finishing the turn (signal: 9 (SIGKILL)).\n");
}

TEST_F(AssistTurnLoop, AProgramThatCannotStartIsUnavailable) {
  AssistTurn turn = turn_with("");
  // Replaces the script that turn_with wrote with a path where nothing exists, so the start itself
  // fails.
  turn.program = folder_ / "no-such-assistant";
  const TurnRun result = run(turn);
  // A failed start is an error result, unlike a child that starts and ends badly, which gives exit
  // code 1.
  ASSERT_FALSE(result.result.ok());
  EXPECT_EQ(result.result.error().kind(), ErrorKind::Unavailable);
  EXPECT_EQ(result.result.error().root(),
            "could not start " + turn.program.string() +
                ": No such file or directory. `velmor assist` runs Claude Code; everything else "
                "in `velmor` works without it.");
}

}  // namespace
}  // namespace velmor::cli
