// Another process seen by its id on a POSIX system: a forked /bin/sleep, in a group of its own or
// not, asked to end with SIGTERM.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/other_process.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// A child that sleeps in a process group of its own until it is told to end.
pid_t start_sleeper(bool own_group) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (own_group) ::setpgid(0, 0);
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool ends_within(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (process_running(pid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A child runs /bin/sleep with its arguments; once asked to end it is a zombie, which counts as
// gone before it is reaped, and so does an id nobody holds.
TEST(OtherProcess, SeesAChildsProgramArgumentsAndEnd) {
  for (const bool own_group : {true, false}) {
    const pid_t pid = start_sleeper(own_group);
    ASSERT_GT(pid, 0);
    // Until it has started the sleeper the child runs a copy of this test program.
    const std::vector<std::string> sleeper{"sleep", "30"};
    Result<std::vector<std::string>> arguments = process_arguments(pid);
    for (int tries = 0; tries < 200 && (!arguments.ok() || *arguments != sleeper); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      arguments = process_arguments(pid);
    }
    ASSERT_TRUE(arguments.ok()) << arguments.error().message();
    EXPECT_EQ(*arguments, sleeper);
    const Result<bool> sleeps = process_runs_program(pid, fs::canonical("/bin/sleep"));
    ASSERT_TRUE(sleeps.ok());
    EXPECT_TRUE(*sleeps);
    EXPECT_TRUE(process_running(pid));

    ASSERT_TRUE(ask_process_to_end(pid).ok());
    EXPECT_TRUE(ends_within(pid, std::chrono::seconds(10))) << "own group: " << own_group;
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_FALSE(process_running(pid));
    EXPECT_FALSE(process_arguments(pid).ok());
  }
}

}  // namespace
}  // namespace velmor::platform
