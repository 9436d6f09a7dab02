#include "os/thread_wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace velmor::os {
namespace {

using namespace std::chrono_literals;

TEST(ThreadWait, AWaitWithNoNoticeEndsAfterItsTimeWithTheLastAnswer) {
  Lock lock;
  Signal signal;
  std::unique_lock held(lock);
  int asked = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(signal.wait_for(held, 30ms, [&] {
    ++asked;
    return false;
  }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
  EXPECT_GE(asked, 2);
  EXPECT_TRUE(held.owns_lock());
  EXPECT_TRUE(signal.wait_for(held, 0ms, [] { return true; }));
}

// Two threads hand a count back and forth under the lock: every notice wakes the other, and no
// change is lost or seen half made.
TEST(ThreadWait, NoticesHandWorkBetweenThreads) {
  Lock lock;
  Signal signal;
  constexpr int kTurns = 2000;
  int count = 0;
  std::thread other([&] {
    for (int turn = 0; turn < kTurns; ++turn) {
      std::unique_lock held(lock);
      signal.wait(held, [&] { return count % 2 == 1; });
      ++count;
      signal.notify_all();
    }
  });
  for (int turn = 0; turn < kTurns; ++turn) {
    std::unique_lock held(lock);
    ASSERT_TRUE(signal.wait_for(held, 60s, [&] { return count % 2 == 0; }));
    ++count;
    signal.notify_one();
  }
  other.join();
  EXPECT_EQ(count, 2 * kTurns);
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace velmor::os
