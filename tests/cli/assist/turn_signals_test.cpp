#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/child_process.hpp"
#include "platform/stop_signals.hpp"
#include "turn_process_gone.hpp"

namespace velmor {
namespace {

bool is_running(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

// A process of the test's own starts an assistant-like child in a group of its own, guards the
// group and is then stopped as Ctrl-C or a service manager would stop it.
TEST(TurnStopSignals, OurOwnEndTakesTheAssistantsGroupAlong) {
  for (const int signal : {SIGINT, SIGTERM}) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
      ::close(report[0]);
      platform::ChildSpec spec;
      spec.argv = {"/bin/sleep", "60"};
      spec.tethered = false;
      Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
      if (!child.ok()) ::_exit(2);
      const platform::GroupEndsWithUs guard(child->pid());
      const pid_t pid = child->pid();
      if (::write(report[1], &pid, sizeof pid) != sizeof pid) ::_exit(3);
      for (;;) ::pause();
    }
    ::close(report[1]);
    pid_t assistant = -1;
    ASSERT_EQ(::read(report[0], &assistant, sizeof assistant), sizeof assistant);
    ::close(report[0]);
    ASSERT_TRUE(is_running(assistant));

    ASSERT_EQ(::kill(runner, signal), 0);
    int status = 0;
    while (::waitpid(runner, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    // The assistant, orphaned, is reaped by whoever adopts it.
    EXPECT_TRUE(cli::gone_soon(assistant)) << "signal " << signal;
    if (!cli::process_gone(assistant)) ::kill(assistant, SIGKILL);
  }
}

}  // namespace
}  // namespace velmor
