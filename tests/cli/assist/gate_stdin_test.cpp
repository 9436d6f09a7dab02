/*
 * Runs `assist_gate` itself in a forked copy of the test process, with its standard input and
 * output turned into pipes. The child sets the approval in its own environment, so the parent's
 * stays as it was and the tests need no restoring. The parent writes the input, collects the
 * output and compares both it and the exit code.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "cli/assist/assist_gate.hpp"
#include "cli/assist/gate_run.hpp"

namespace velmor::cli {
namespace {

// Runs the gate in a child process whose standard input is a pipe carrying `input` and whose
// environment holds `approved` (or no approval at all). A failure prints the error's text.
GateRun run_gate(const std::string& input, const std::optional<std::string>& approved) {
  int in[2];
  int out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  // Text still buffered at the fork would be copied into the child, whose own flush would then
  // write it into the pipe as if the gate had printed it.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (approved) {
      ::setenv("VELMOR_ASSIST_APPROVED", approved->c_str(), 1);
    } else {
      ::unsetenv("VELMOR_ASSIST_APPROVED");
    }
    const Result<int> result = assist_gate();
    if (!result.ok()) std::fputs(result.error().text().c_str(), stdout);
    // `_exit` skips the exit handlers of the test program that the child inherited, but it does
    // not flush stdio either. Without this flush the decision could be lost.
    std::fflush(stdout);
    ::_exit(result.ok() ? *result : 3);
  }
  ::close(in[0]);
  ::close(out[1]);
  return feed_and_collect(child, in[1], out[0], input);
}

// The command is put in unescaped, so it must hold no quote, backslash or control character. In
// return it can carry a byte that is not UTF-8, which nlohmann's `dump` refuses by default.
std::string bash_input(std::string_view command) {
  return R"({"tool_name":"Bash","tool_input":{"command":")" + std::string(command) + R"("}})";
}

const std::string kAskDeploy = ask_decision("velmor deploy") + "\n";

TEST(GateOnStandardInput, PrintsOneDecisionLineAndExitsZero) {
  const GateRun run = run_gate(bash_input("velmor deploy line3"), std::nullopt);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kAskDeploy);
}

TEST(GateOnStandardInput, TheApprovalInTheEnvironmentLetsTheSameCommandThrough) {
  const GateRun approved = run_gate(bash_input("velmor deploy line3"), " velmor deploy line3\n");
  EXPECT_EQ(approved.exit_code, 0);
  EXPECT_EQ(approved.out, "");
  // An approval that is not valid text counts as none.
  const GateRun garbled = run_gate(bash_input("velmor deploy line3"), "velmor deploy line3\xff");
  EXPECT_EQ(garbled.out, kAskDeploy);
}

TEST(GateOnStandardInput, InputLargerThanAPipeHoldsIsReadWhole) {
  // 300,000 bytes are more than the 65,536 that a Linux pipe holds by default, so the parent's
  // write waits until the child reads. The question in the answer proves that all of it arrived,
  // since cut-off JSON would give silence.
  const std::string long_tail(300'000, 'x');
  const GateRun run = run_gate(bash_input("velmor deploy " + long_tail), std::nullopt);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kAskDeploy);
}

// Valid text that asks for nothing, or is not JSON, ends with 0 and no output. Only a failure to
// read text, as in the next test, is an error.
TEST(GateOnStandardInput, NothingToDecideIsSilent) {
  for (const std::string input : {"", "not json", R"({"tool_name":"Read","tool_input":{}})"}) {
    const GateRun run = run_gate(input, std::nullopt);
    EXPECT_EQ(run.exit_code, 0) << input;
    EXPECT_EQ(run.out, "") << input;
  }
}

// The 3 and the printed message come from `run_gate`, which turns a failed `Result` into both.
// `fputs` adds no line feed, so the expected text has none.
TEST(GateOnStandardInput, InputThatIsNotUtf8IsAFailure) {
  const GateRun run = run_gate(bash_input("velmor deploy line\xff"), std::nullopt);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.out, "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace velmor::cli
