// Watching a child on the calling thread: its output read to the end, its end waited for, and no
// processor time spent while it only runs.
#include "platform/child_watch.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

ContainedChild started(const std::string& script) {
  ChildSpec spec;
  spec.argv = {"/bin/sh", "-c", script};
  spec.output = ChildStream::pipe;
  spec.errors = ChildStream::pipe;
  spec.tethered = false;
  Result<ContainedChild> child = ContainedChild::start(spec);
  EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().text());
  return std::move(child).value();
}

// A quiet child is waited for, not looked at in a loop: with a question to ask every 20 ms and
// without one, half a second of its sleep costs the watching thread a few milliseconds at most.
TEST(WatchChildHere, AQuietChildCostsTheWatcherNoProcessorTime) {
  for (const bool asks : {false, true}) {
    SCOPED_TRACE(asks ? "with a question" : "without a question");
    ContainedChild child = started("sleep 0.5; echo done; echo said >&2; exit 3");
    ChildWatchBounds bounds;
    bounds.deadline = std::chrono::steady_clock::now() + 30s;
    if (asks) bounds.gone = [] { return false; };
    const std::chrono::nanoseconds before = thread_cpu_time();
    std::optional<ChildWatched> watched = watch_child_here(child, bounds);
    const std::chrono::nanoseconds used = thread_cpu_time() - before;
    ASSERT_TRUE(watched.has_value());
    EXPECT_EQ(watched->outcome, ChildWatched::Outcome::finished) << watched->failure;
    EXPECT_EQ(watched->output, "done\n");
    EXPECT_EQ(watched->errors, "said\n");
    EXPECT_EQ(watched->end.code, 3);
    EXPECT_LT(used, 100ms);
  }
}

}  // namespace
}  // namespace velmor::platform
