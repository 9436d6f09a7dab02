/*
 * Starts the built `velmor` program with pipes as its standard input and output, and checks its
 * exit code and what it prints. The child inherits this process's environment, so a test has to
 * set or unset the approval before it calls `run_hook`. That function sets up the pipes and the
 * arguments, then leaves feeding, reading and waiting to `feed_and_collect`.
 */
#include <spawn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/assist/gate_run.hpp"
#include "support/scoped_env.hpp"

// POSIX leaves this declaration to the program. Passing it on is what carries the changes made
// through `ScopedEnv` to the child.
extern char** environ;

namespace velmor::cli {
namespace {

// Runs `velmor assist <words>` with `input` on a pipe, as Claude Code runs its hook.
GateRun run_hook(const std::vector<std::string>& words, const std::string& input) {
  int in[2];
  int out[2];
  // An empty `GateRun` has exit code -1, so a failed set-up cannot pass for a gate that was silent
  // and exited with 0.
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // File actions run in the order they were added, so the ends are closed after their copies
  // became 0 and 1. A child that kept `in[1]` would hold its own input open and never reach its
  // end.
  for (const int fd : {in[0], in[1], out[0], out[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  const std::string program = VELMOR_BIN_DIR "/velmor";
  std::vector<std::string> args{program, "assist"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, so `args` must not change between here and the
  // spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool started =
      posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  // Closing the parent's `out[1]` matters as much as the child's: while any writing end is open,
  // the read in `feed_and_collect` does not end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (!started) {
    ::close(in[1]);
    ::close(out[0]);
    return {};
  }
  // From here `feed_and_collect` owns both remaining ends and closes them.
  return feed_and_collect(pid, in[1], out[0], input);
}

constexpr std::string_view kStopInput =
    R"({"session_id":"s-1","tool_input":{"command":"velmor stop line3"},"tool_name":"Bash"})";

// The program ends its decision with a line feed, which `ask_decision` leaves out.
const std::string kAskStop = ask_decision("velmor stop") + "\n";

// `--gate` wins wherever it stands, even beside an option that does not exist. The variable is
// unset first, so that an approval in the tester's own environment cannot silence the question.
TEST(GateProgram, AsksThroughThePipesWhateverFollowsTheGate) {
  test::ScopedEnv env;
  env.unset("VELMOR_ASSIST_APPROVED");
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--gate"},
                                             {"--json", "--gate"},
                                             {"why does it stop", "--gate"},
                                             {"--gate", "--model", "opus", "--no-such-option"}}) {
    const GateRun ran = run_hook(words, std::string(kStopInput));
    EXPECT_EQ(ran.exit_code, 0) << words.size();
    EXPECT_EQ(ran.out, kAskStop) << words.size();
  }
}

TEST(GateProgram, TheApprovedCommandPassesAndNothingElseIsSaid) {
  test::ScopedEnv env;
  env.set("VELMOR_ASSIST_APPROVED", "velmor stop line3\n");
  const GateRun approved = run_hook({"--gate"}, std::string(kStopInput));
  EXPECT_EQ(approved.exit_code, 0);
  EXPECT_EQ(approved.out, "");
  const GateRun other = run_hook({"--gate"}, R"({"tool_input":{"command":"velmor stop line4"},)"
                                             R"("tool_name":"Bash"})");
  // The approval names line3, so line4 is asked about. The text is the same for both, because the
  // reason leaves the target out.
  EXPECT_EQ(other.out, kAskStop);
  const GateRun read = run_hook({"--gate"}, R"({"tool_input":{},"tool_name":"Read"})");
  EXPECT_EQ(read.exit_code, 0);
  EXPECT_EQ(read.out, "");
}

// The byte 0xFF occurs in no valid UTF-8 text. Such input is an error, not a silent pass, and
// nothing may appear on standard output, where a decision is expected.
TEST(GateProgram, InputThatIsNotTextFailsWithExitThree) {
  const GateRun ran = run_hook({"--gate"}, "{\"tool_name\":\"Bash\xff\"}");
  EXPECT_EQ(ran.exit_code, 3);
  EXPECT_EQ(ran.out, "");
}

}  // namespace
}  // namespace velmor::cli
