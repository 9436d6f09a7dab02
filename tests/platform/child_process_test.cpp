// Contained children on every system: their exit codes and raw output, their folder and
// environment, programs found or not, the limit, ending them, pipes no other child holds, and a
// child that ends with the process that started it. The children are this test program in a role
// (child_roles.hpp).
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fd_io.hpp"
#include "child_roles.hpp"
#include "os/build_target.hpp"
#include "platform/other_process.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;
using test_roles::role_spec;

std::string all_of(int fd) {
  std::string bytes;
  read_to_end_fd(fd, bytes);
  return bytes;
}

ContainedChild started(const ChildSpec& spec) {
  Result<ContainedChild> child = ContainedChild::start(spec);
  EXPECT_TRUE(child.ok()) << child.error().text();
  return std::move(child).value();
}

TEST(ContainedChild, ReportsTheExitCodeAndTheRawBytesItPrinted) {
  ChildSpec spec = role_spec("print");
  spec.output = ChildStream::pipe;
  spec.errors = ChildStream::pipe;
  ContainedChild child = started(spec);
  EXPECT_EQ(all_of(child.output_fd()), "out\xff\xfe\n");
  EXPECT_EQ(all_of(child.errors_fd()), "err");
  const ChildEnd end = child.wait();
  EXPECT_EQ(end.kind, ChildEnd::Kind::exited);
  EXPECT_EQ(end.code, 3);
}

TEST(ContainedChild, RunsInItsFolderWithItsEnvironmentAndItsInput) {
  const test::TempFolder folder;
  test::ScopedEnv env;
  env.set("VELMOR_CHILD_REPLACED", "old");
  env.set("VELMOR_CHILD_REMOVED", "there");
  ChildSpec spec = role_spec("place");
  spec.folder = folder.path();
  spec.input = ChildStream::pipe;
  spec.output = ChildStream::pipe;
  spec.environment.emplace_back("VELMOR_CHILD_GIVEN", "given");
  spec.environment.emplace_back("VELMOR_CHILD_REPLACED", "new");
  spec.removed_environment = {"VELMOR_CHILD_REMOVED"};
  ContainedChild child = started(spec);
  ASSERT_EQ(write_to_child(child.input_fd(), "fed\n"), 0);
  child.close_input();
  const std::string output = all_of(child.output_fd());
  const std::size_t line_end = output.find('\n');
  ASSERT_NE(line_end, std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::equivalent(output.substr(0, line_end), folder.path())) << output;
  EXPECT_EQ(output.substr(line_end + 1), "given new -\nfed\n");
  EXPECT_TRUE(child.wait().succeeded());
}

TEST(ContainedChild, FindsAProgramOnThePath) {
  const std::filesystem::path self = own_executable().value();
  test::ScopedEnv env;
  const char separator = os::built_for_windows() ? ';' : ':';
  env.set("PATH", self.parent_path().string() + separator + test_roles::environment_text("PATH"));
  // The bare name: on Windows without its .exe, which PATHEXT supplies.
  ChildSpec spec = role_spec("exit");
  spec.argv = {self.stem().string()};
  spec.search_path = true;
  ContainedChild child = started(spec);
  EXPECT_TRUE(child.wait().succeeded());
}

TEST(ContainedChild, AProgramThatCannotStartIsAFailure) {
  const test::TempFolder folder;
  const struct {
    std::string program;
    bool search_path;
    std::filesystem::path folder;
    int errno_value;  // 0: any
  } cases[] = {
      {(folder / "missing-program").string(), false, {}, ENOENT},
      {"velmor-no-such-program", true, {}, ENOENT},
      {own_executable().value().string(), false, folder / "missing-folder", 0},
  };
  for (const auto& c : cases) {
    ChildSpec spec;
    spec.argv = {c.program};
    spec.search_path = c.search_path;
    spec.folder = c.folder;
    const Result<ContainedChild> child = ContainedChild::start(spec);
    ASSERT_FALSE(child.ok()) << c.program;
    const auto* failure = child.error().find_detail<StartFailure>();
    ASSERT_NE(failure, nullptr) << c.program;
    if (c.errno_value != 0) {
      EXPECT_EQ(failure->errno_value, c.errno_value) << c.program;
    }
  }
  const CapturedRun run = run_child_capturing({(folder / "missing-program").string()}, 10s);
  EXPECT_EQ(run.end.kind, ChildEnd::Kind::not_started);
  EXPECT_EQ(run.end.code, ENOENT);
  EXPECT_EQ(run_child({"velmor-no-such-program"}, 10s, true).kind, ChildEnd::Kind::not_started);
}

TEST(ContainedChild, WritingToAChildThatEndedFailsWithoutASignal) {
  ChildSpec spec = role_spec("exit");
  spec.input = ChildStream::pipe;
  ContainedChild child = started(spec);
  child.wait();
  EXPECT_EQ(write_to_child(child.input_fd(), std::string(1 << 20, 'x')), EPIPE);
}

TEST(ContainedChild, DroppingTheGuardEndsTheChildAndALimitStopsIt) {
  int pid = -1;
  {
    ContainedChild child = started(role_spec("sleep"));
    pid = child.pid();
    EXPECT_FALSE(child.wait_for(100ms).has_value());
    EXPECT_TRUE(process_running(pid));
  }
  EXPECT_FALSE(process_running(pid));
  test::ScopedEnv env;
  env.set(test_roles::kRoleVariable, "sleep");
  EXPECT_EQ(run_child({own_executable().value().string()}, 200ms).kind, ChildEnd::Kind::timed_out);
  env.set(test_roles::kRoleVariable, "print");
  const ChildEnd end = run_child({own_executable().value().string()}, 30s);
  EXPECT_EQ(end.kind, ChildEnd::Kind::exited);
  EXPECT_EQ(end.code, 3);
}

// A killed child as each system reports it: Linux by the signal that ended it; Windows has no
// signals, so by the exit code the kill gave it, which is what its exit code reads as too.
void expect_killed(const ChildEnd& end) {
  if (os::built_for_windows()) {
    EXPECT_EQ(end.kind, ChildEnd::Kind::exited);
    EXPECT_EQ(end.code, 137);
    EXPECT_EQ(end_words(end), "exit code: 137");
  } else {
    EXPECT_EQ(end.kind, ChildEnd::Kind::signalled);
    EXPECT_EQ(end.code, 9);
    EXPECT_EQ(end_words(end), "signal: 9 (SIGKILL)");
  }
}

// Each way of ending a running child ends it, and says so.
TEST(ContainedChild, KillingTerminatingAndEndingItsTree) {
  ContainedChild killed = started(role_spec("sleep"));
  killed.kill_group();
  ASSERT_TRUE(killed.ended().has_value());
  expect_killed(*killed.ended());
  EXPECT_FALSE(process_running(killed.pid()));

  ContainedChild terminated = started(role_spec("sleep"));
  terminated.terminate_group();
  ASSERT_TRUE(terminated.ended().has_value());
  EXPECT_FALSE(terminated.ended()->succeeded());

  ContainedChild tree = started(role_spec("sleep"));
  kill_process_tree(tree.pid());
  const std::optional<ChildEnd> end = tree.wait_for(10s);
  ASSERT_TRUE(end.has_value());
  // On Linux kill_process_tree reaps the child itself, which leaves no status to read.
  if (os::built_for_windows()) {
    expect_killed(*end);
  } else {
    EXPECT_FALSE(end->succeeded());
  }
}

TEST(RunChildCapturing, KeepsBothStreamsAndHowItEnded) {
  CapturedRun run = run_child_capturing(role_spec("print"), 30s);
  EXPECT_EQ(run.end.kind, ChildEnd::Kind::exited);
  EXPECT_EQ(run.end.code, 3);
  EXPECT_EQ(run.output, "out\xff\xfe\n");
  EXPECT_EQ(run.errors, "err");
  // More than a pipe holds on both streams at once.
  run = run_child_capturing(role_spec("fill"), 60s);
  EXPECT_TRUE(run.end.succeeded()) << end_words(run.end);
  EXPECT_EQ(run.output, std::string(75 * 4096, 'a'));
  EXPECT_EQ(run.errors, std::string(75 * 4096, 'b'));
}

TEST(RunChildCapturing, ALimitEndsTheChildAndKeepsWhatWasRead) {
  // Long enough for a child to start under an emulator, and short of its minute of sleep.
  const CapturedRun run = run_child_capturing(role_spec("partial"), 5s);
  EXPECT_EQ(run.end.kind, ChildEnd::Kind::timed_out);
  EXPECT_EQ(run.output, "partial\n");
  EXPECT_EQ(run.errors, "half\n");
}

// Each system's own words: Windows gives the exit code (a killed child's is the one the kill
// gave it), Linux the exit status or the signal.
TEST(ChildEnd, InWords) {
  const bool windows = os::built_for_windows();
  EXPECT_EQ(end_words({ChildEnd::Kind::exited, 1}), windows ? "exit code: 1" : "exit status: 1");
  // A Windows end whose exit code could not be read.
  if (windows) {
    EXPECT_EQ(end_words({ChildEnd::Kind::signalled, 0}), "exit code: unknown");
  }
  EXPECT_EQ(end_words({ChildEnd::Kind::timed_out, 0}), "killed at the time limit");
  EXPECT_EQ(end_words({ChildEnd::Kind::not_started, ENOENT}),
            "not started: No such file or directory");
}

// Children started at the same moment on several threads: each one's output ends as soon as it
// does, so none holds another's pipe.
TEST(ContainedChild, ChildrenStartedAtOnceHoldNoOtherChildsPipes) {
  constexpr int kChildren = 4;
  std::vector<std::optional<ContainedChild>> children(kChildren);
  std::atomic<int> ready = 0;
  std::vector<std::thread> starters;
  for (int i = 0; i < kChildren; ++i) {
    starters.emplace_back([&, i] {
      ++ready;
      while (ready < kChildren) std::this_thread::yield();
      ChildSpec spec = role_spec("sleep");
      spec.input = ChildStream::pipe;
      spec.output = ChildStream::pipe;
      spec.errors = ChildStream::pipe;
      Result<ContainedChild> child = ContainedChild::start(spec);
      if (child.ok()) children[i].emplace(std::move(child).value());
    });
  }
  for (std::thread& starter : starters) starter.join();
  std::vector<std::future<std::string>> outputs;
  for (std::optional<ContainedChild>& child : children) {
    ASSERT_TRUE(child.has_value());
    child->kill_group();
    outputs.push_back(std::async(std::launch::async, all_of, child->output_fd()));
    EXPECT_EQ(outputs.back().wait_for(10s), std::future_status::ready) << child->pid();
  }
  // A pipe held elsewhere ends here at the latest, when every child is gone.
  children.clear();
}

// The id of the grandchild a child in `role` started and noted before it ended by itself.
int grandchild_left_by(const std::string& role) {
  const test::TempFolder folder;
  const std::filesystem::path pid_file = folder / "grandchild";
  ChildSpec spec = role_spec(role);
  spec.environment.emplace_back(test_roles::kFileVariable, pid_file.string());
  spec.tethered = false;
  ContainedChild middle = started(spec);
  EXPECT_FALSE(middle.wait().succeeded());
  int grandchild = 0;
  std::ifstream(pid_file) >> grandchild;
  return grandchild;
}

TEST(ContainedChild, AChildEndsWhenTheProcessThatStartedItEndsAbruptly) {
  const int grandchild = grandchild_left_by("end-abruptly");
  ASSERT_GT(grandchild, 0) << "the grandchild never started";
  EXPECT_TRUE(test_roles::ends_within(grandchild, 10s));
}

TEST(ContainedChild, ADetachedChildOutlivesTheProcessThatStartedItUntilItsTreeIsEnded) {
  const int grandchild = grandchild_left_by("end-abruptly-detached");
  ASSERT_GT(grandchild, 0) << "the grandchild never started";
  EXPECT_FALSE(test_roles::ends_within(grandchild, 1s));
  kill_process_tree(grandchild);
  EXPECT_TRUE(test_roles::ends_within(grandchild, 10s));
}

}  // namespace
}  // namespace velmor::platform
