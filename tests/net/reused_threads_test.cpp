#include "net/reused_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace velmor::net {
namespace {

using namespace std::chrono_literals;

// Waits until `holds` is true, for at most a minute; whether it came true.
bool comes_true(const std::function<bool()>& holds) {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs a job that tells which thread ran it and waits for it to be done.
std::thread::id run_and_wait(ReusedThreads& threads) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::thread::id> ran_on;
  EXPECT_TRUE(threads.run([&] {
    const std::lock_guard lock(mutex);
    ran_on = std::this_thread::get_id();
    done.notify_all();
  }));
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return ran_on.has_value(); });
  return *ran_on;
}

TEST(ReusedThreads, JobsOneAfterAnotherRunOnTheSameThread) {
  const auto threads = ReusedThreads::make(4, 60s);
  const std::thread::id first = run_and_wait(*threads);
  ASSERT_TRUE(comes_true([&] { return threads->idle() == 1; }));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(run_and_wait(*threads), first);
    ASSERT_TRUE(comes_true([&] { return threads->idle() == 1; }));
  }
  EXPECT_NE(first, std::this_thread::get_id());
}

// More jobs at once than threads waiting: each gets a thread of its own, none waits for another.
TEST(ReusedThreads, JobsAtOnceEachGetAThread) {
  const auto threads = ReusedThreads::make(2, 60s);
  (void)run_and_wait(*threads);
  ASSERT_TRUE(comes_true([&] { return threads->idle() == 1; }));
  constexpr int kJobs = 6;
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int finished = 0;
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(threads->run([&] {
      std::unique_lock lock(mutex);
      ++started;
      ran_on.insert(std::this_thread::get_id());
      changed.notify_all();
      // Ends only once every job has started: one queued behind another would never start.
      changed.wait(lock, [&] { return started == kJobs; });
      ++finished;
      changed.notify_all();
    }));
  }
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return finished == kJobs; }));
  EXPECT_EQ(ran_on.size(), std::size_t{kJobs});
  lock.unlock();
  // Past the limit of two the threads end instead of waiting.
  ASSERT_TRUE(comes_true([&] { return threads->idle() == 2; }));
  EXPECT_EQ(threads->idle(), 2U);
}

TEST(ReusedThreads, AnIdleThreadEndsAfterItsTime) {
  const auto threads = ReusedThreads::make(4, 20ms);
  (void)run_and_wait(*threads);
  EXPECT_TRUE(comes_true([&] { return threads->idle() == 0; }));
  // A job after that starts a thread anew.
  (void)run_and_wait(*threads);
}

}  // namespace
}  // namespace velmor::net
