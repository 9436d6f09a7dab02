// Verb children run with explicit /bin/sh programs: exit codes, outputs decoded with
// replacement, standard input, the budget that stops the whole group, and the agent route.
#include "server/verb_children.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

namespace velmor::server {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Result<ChildOutput> run_sh(const std::string& script, const std::optional<std::string>& stdin = {},
                           ChildBudget budget = {}, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{"-c", script};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return run_verb_child("/bin/sh", "/", argv, stdin, budget);
}

// Whether `pid` lives: listed in /proc and not a zombie.
bool lives(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const char state = line[line.rfind(')') + 2];
  return state != 'Z' && state != 'X';
}

bool gone_soon(pid_t pid) {
  for (int i = 0; i < 250 && lives(pid); ++i) std::this_thread::sleep_for(20ms);
  return !lives(pid);
}

TEST(VerbChild, AnswersTheExitCodeAndBothOutputsWithReplacement) {
  const Result<ChildOutput> out = run_sh("printf 'a\\377b'; printf 'e\\300' >&2; exit 3");
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->exit, 3);
  EXPECT_EQ(out->out_text,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(out->err_text, "e\xEF\xBF\xBD");
  EXPECT_EQ(out->command, "velmor -c printf 'a\\377b'; printf 'e\\300' >&2; exit 3");
  const Result<ChildOutput> killed = run_sh("kill -9 $$");
  ASSERT_TRUE(killed.ok());
  EXPECT_EQ(killed->exit, -1);
}

TEST(VerbChild, AnArgumentWithABlankStaysOneAndShowsUnmarked) {
  const Result<ChildOutput> out = run_sh("printf '%s|' \"$@\"", {}, {}, {"x", "a b", "c"});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->out_text, "a b|c|");
  EXPECT_EQ(out->command, "velmor -c printf '%s|' \"$@\" x a b c");
}

TEST(VerbChild, FeedsStandardInputAndReadsNoneWithout) {
  EXPECT_EQ(run_sh("cat")->out_text, "");
  EXPECT_EQ(run_sh("cat", std::string("line\n"))->out_text, "line\n");
  // More than a pipe holds each way: input and output move at once.
  const std::string big(1 << 21, 'x');
  EXPECT_EQ(run_sh("cat", big)->out_text.size(), big.size());
  // A child that shuts its input before reading: what it never read is no failure, and its
  // answer comes back.
  const Result<ChildOutput> shut = run_sh("exec 0<&-; sleep 0.2; echo done", big);
  ASSERT_TRUE(shut.ok()) << shut.error().text();
  EXPECT_EQ(shut->exit, 0);
  EXPECT_EQ(shut->out_text, "done\n");
}

TEST(VerbChild, AMebibyteInWhileBothOutputsFillNeverDeadlocks) {
  // The child fills its error pipe before it reads a byte, then echoes its whole input: the input
  // is fed while both outputs are drained. A mebibyte is sixteen times what a pipe holds, so
  // every pipe fills many times over.
  const std::string document(1 << 20, 'd');
  const Result<ChildOutput> out =
      run_sh("head -c 1048576 /dev/zero | tr '\\0' e >&2; cat", document, 120s);
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(out->exit, 0);
  EXPECT_EQ(out->out_text.size(), document.size());
  EXPECT_EQ(out->err_text.size(), document.size());
}

TEST(VerbChild, ABudgetStopsTheWholeGroupAndNamesItWithoutTheGrace) {
  const velmor::test::TempFolder folder;
  const std::string noted = (folder.path() / "pid").string();
  const Clock::time_point start = Clock::now();
  // The child and the process it started both hold the output open for a minute.
  const std::string script = "sleep 60 & echo $! > " + noted + "; sleep 60";
  const Result<ChildOutput> out = run_sh(script, {}, 3500ms);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(), "`velmor -c " + script + "` did not finish in 1 s and was stopped");
  EXPECT_GE(took, 3400ms);
  EXPECT_LT(took, 8s);
  pid_t grandchild = 0;
  std::ifstream(noted) >> grandchild;
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(gone_soon(grandchild));
}

// A child with a budget is told how long it may wait for an inspection's lock: its asker's
// budget less the grace, so that it gives up and answers while the asker still waits.
TEST(VerbChild, IsToldHowLongItMayWaitForALock) {
  const std::string script = "printf '%s' \"${VELMOR_LOCK_BUDGET_MS-none}\"";
  const Result<ChildOutput> budgeted = run_sh(script, {}, 30s + kBudgetGrace);
  ASSERT_TRUE(budgeted.ok()) << budgeted.error().text();
  EXPECT_EQ(budgeted->out_text, "28000");
  const Result<ChildOutput> unbounded = run_sh(script);
  ASSERT_TRUE(unbounded.ok());
  EXPECT_EQ(unbounded->out_text, "none");
}

TEST(VerbChild, AGrandchildHoldingTheOutputIsWaitedForWithinTheBudgetOnly) {
  // With no budget the answer waits for the grandchild to close the pipe.
  const Result<ChildOutput> late = run_sh("(sleep 0.3; echo late) & echo early");
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(late->out_text, "early\nlate\n");
  // Within a budget it is stopped at the budget with the rest of the group.
  const Clock::time_point start = Clock::now();
  const Result<ChildOutput> held = run_sh("sleep 60 & echo $!", {}, 2500ms);
  EXPECT_LT(Clock::now() - start, 6s);
  ASSERT_FALSE(held.ok());
  EXPECT_EQ(held.error().text(),
            "`velmor -c sleep 60 & echo $!` did not finish in 0 s and was stopped");
}

TEST(VerbChild, AClientThatLeavesStopsTheWholeGroupSoon) {
  const velmor::test::TempFolder folder;
  const std::string noted = (folder.path() / "pid").string();
  const std::string script = "sleep 60 & echo $! > " + noted + "; sleep 60";
  const Clock::time_point start = Clock::now();
  const ClientGone gone = [&] { return Clock::now() - start > 300ms; };
  const Result<ChildOutput> out =
      run_verb_child("/bin/sh", "/", {"-c", script}, std::nullopt, 60s, {}, gone);
  EXPECT_LT(Clock::now() - start, 5s);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(),
            "`velmor -c " + script + "` was stopped: whoever asked for it went away");
  pid_t grandchild = 0;
  std::ifstream(noted) >> grandchild;
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(gone_soon(grandchild));
}

TEST(VerbChild, ACommandTheProgramCannotStartIsItsError) {
  const Result<ChildOutput> out = run_verb_child("/nonexistent/velmor", "/", {"describe"}, {}, {});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(),
            "the editor could not start `velmor describe`: No such file or directory");
}

TEST(VerbChild, AVerbTheAgentRouteAnswersStartsNoChild) {
  install_run_verb_through_agent(
      [](const std::filesystem::path&,
         const std::vector<std::string>& argv) -> std::optional<ChildOutput> {
        if (argv.front() != "camera") return std::nullopt;
        return ChildOutput{4, "from the line", "", "ignored"};
      });
  const Result<ChildOutput> out =
      serve_run_child("/", {"camera", "grab", "--on", "line 1"}, std::nullopt, std::nullopt);
  install_run_verb_through_agent(nullptr);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit, 4);
  EXPECT_EQ(out->out_text, "from the line");
  EXPECT_EQ(out->command, "velmor camera grab --on line 1");
}

TEST(VerbChild, DrainPipeOfNoPipeIsEmpty) {
  EXPECT_EQ(drain_pipe(-1), "");
}

}  // namespace
}  // namespace velmor::server
