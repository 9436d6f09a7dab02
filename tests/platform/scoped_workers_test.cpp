#include "platform/scoped_workers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/worker_pool.hpp"
#include "support/fixed_processors.hpp"

namespace velmor {
namespace {

using test::ScopedProcessors;

TEST(ScopedWorkers, ChunkPlans) {
  struct Case {
    std::size_t items;
    std::uint32_t workers;
    ChunkPlan want;
  };
  const Case cases[] = {
      {0, 4, {0, 0}}, {7, 4, {7, 1}},     {8, 4, {2, 4}},     {9, 4, {3, 3}},     {10, 4, {3, 4}},
      {5, 1, {5, 1}}, {100, 0, {100, 1}}, {128, 64, {2, 64}}, {129, 64, {3, 43}},
  };
  for (const Case& c : cases) {
    const ChunkPlan plan = plan_chunks(c.items, c.workers);
    EXPECT_EQ(plan.chunk, c.want.chunk) << c.items << " on " << c.workers;
    EXPECT_EQ(plan.chunks, c.want.chunks) << c.items << " on " << c.workers;
  }
}

TEST(ScopedWorkers, SameResultsInItemOrderOnAnyProcessorCount) {
  std::vector<int> items(1000);
  std::iota(items.begin(), items.end(), 0);
  std::vector<long> want;
  for (int i : items) want.push_back(static_cast<long>(i) * i - 7);
  for (std::uint32_t processors : {1u, 2u, 7u, 64u}) {
    ScopedProcessors scoped(processors);
    const auto got = map_in_chunks(std::span<const int>(items), [](int i) {
      // The first items take longest, so later chunks end first.
      if (i < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return static_cast<long>(i) * i - 7;
    });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, want) << processors;
  }
  ScopedProcessors scoped(4);
  const std::vector<int> none;
  EXPECT_TRUE(map_in_chunks(std::span<const int>(none), [](int i) { return i; })->empty());
}

TEST(ScopedWorkers, FailureInAChunkReachesTheCallerAfterAllEnded) {
  ScopedProcessors scoped(4);
  std::vector<int> items(8);
  std::iota(items.begin(), items.end(), 0);  // chunks {0, 1} {2, 3} {4, 5} {6, 7}
  std::atomic<int> worked{0};
  const auto slow_tail = [&](int i) {
    if (i >= 4) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++worked;
  };
  const auto got = map_in_chunks(std::span<const int>(items), [&](int i) -> Result<int> {
    slow_tail(i);
    if (i == 2) return Error("item 2 failed");
    if (i == 5) return Error("item 5 failed");
    return i;
  });
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(), "item 2 failed");  // the first failure in chunk order
  EXPECT_EQ(worked.load(), 7);                     // chunk 2 stopped at item 2; the rest ended

  worked = 0;
  EXPECT_THROW(
      {
        const auto thrown = map_in_chunks(std::span<const int>(items), [&](int i) {
          slow_tail(i);
          if (i == 3) throw std::runtime_error("item 3 broke");
          return i;
        });
        (void)thrown;
      },
      std::runtime_error);
  EXPECT_EQ(worked.load(), 8);
}

// Holds each caller until `want` items run at once, so that the test sees how many threads a call
// really uses; fails the wait after a few seconds instead of hanging.
class Meeting {
 public:
  explicit Meeting(int want) : want_(want) {}
  bool meet() {
    ++arrived_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (arrived_.load() < want_)
      if (std::chrono::steady_clock::now() > until) return false;
    return true;
  }

 private:
  int want_;
  std::atomic<int> arrived_{0};
};

TEST(MapWorkers, UseAsManyThreadsAsThePlanSays) {
  const std::thread::id caller = std::this_thread::get_id();
  struct Case {
    bool queue;
    std::uint32_t threads;
    int items;
    int meet;  // items that must run at once: one per thread
  };
  // Chunks of 2 on 4 threads meet at items 0, 2, 4, 6; three queue items on 8 processors take
  // two further threads and the caller.
  const Case cases[] = {{false, 4, 8, 4}, {true, 8, 3, 3}};
  for (const Case& c : cases) {
    const WorkerCountOverride forced(c.threads);
    std::vector<int> items(static_cast<std::size_t>(c.items));
    std::iota(items.begin(), items.end(), 0);
    Meeting meeting(c.meet);
    std::mutex ids_mutex;
    std::set<std::thread::id> ids;
    const auto work = [&](int i) {
      {
        const std::lock_guard lock(ids_mutex);
        ids.insert(std::this_thread::get_id());
      }
      return (c.queue || i % 2 == 0) ? meeting.meet() : true;
    };
    const auto got = c.queue ? map_by_queue(std::span<const int>(items), work)
                             : map_in_chunks(std::span<const int>(items), work);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::count(got->begin(), got->end(), true), c.items) << c.queue;
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(c.meet)) << c.queue;
  }
  // Too few items, or one processor, stay on the calling thread.
  for (const auto& [threads, items, queue] :
       {std::tuple{4u, 7, false}, std::tuple{8u, 1, true}, std::tuple{1u, 50, true}}) {
    const WorkerCountOverride forced(threads);
    std::vector<int> list(static_cast<std::size_t>(items));
    const auto where = [&](int) { return std::this_thread::get_id() == caller; };
    const auto got = queue ? map_by_queue(std::span<const int>(list), where)
                           : map_in_chunks(std::span<const int>(list), where);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::count(got->begin(), got->end(), true), items) << threads << " " << items;
  }
  {
    // A queue held to 4 threads on 16 processors: the first four items meet, one per thread, and
    // no fifth thread joins.
    const WorkerCountOverride forced(16);
    std::vector<int> items(10);
    Meeting meeting(4);
    std::mutex ids_mutex;
    std::set<std::thread::id> ids;
    const auto work = [&](int i) {
      {
        const std::lock_guard lock(ids_mutex);
        ids.insert(std::this_thread::get_id());
      }
      return i < 4 ? meeting.meet() : true;
    };
    std::iota(items.begin(), items.end(), 0);
    ASSERT_TRUE(map_by_queue(std::span<const int>(items), 4, work).ok());
    EXPECT_EQ(ids.size(), 4u);
  }
  const WorkerCountOverride forced(8);
  const std::vector<int> none;
  EXPECT_TRUE(map_by_queue(std::span<const int>(none), [](int i) { return i; })->empty());
}

TEST(MapWorkers, ItemOrderWhateverOrderTheThreadsFinish) {
  std::mt19937 random(35);
  std::vector<int> delays(300);
  for (int& d : delays) d = static_cast<int>(random() % 200);
  std::vector<int> want;
  for (int d : delays) want.push_back(d * 3 + 1);
  const auto work = [](int d) {
    std::this_thread::sleep_for(std::chrono::microseconds(d));
    return d * 3 + 1;
  };
  for (std::uint32_t threads : {1u, 2u, 3u, 8u}) {
    const WorkerCountOverride forced(threads);
    EXPECT_EQ(*map_by_queue(std::span<const int>(delays), work), want) << threads;
    EXPECT_EQ(*map_in_chunks(std::span<const int>(delays), work), want) << threads;
  }
}

TEST(MapWorkers, FailureIsRaisedOnlyAfterEveryThreadEnded) {
  const WorkerCountOverride forced(4);
  std::vector<int> items(40);
  std::iota(items.begin(), items.end(), 0);
  for (const bool queue : {false, true}) {
    std::atomic<int> live{0};
    std::atomic<int> done{0};
    const auto work = [&](int i) {
      ++live;
      struct Leave {
        std::atomic<int>& live;
        ~Leave() { --live; }
      } leave{live};
      if (i == 1) throw std::runtime_error("item 1 broke");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++done;
      return i;
    };
    try {
      const auto got = queue ? map_by_queue(std::span<const int>(items), work)
                             : map_in_chunks(std::span<const int>(items), work);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 1 broke");
      EXPECT_EQ(live.load(), 0) << queue;
    }
    // The queue's other threads take the failed thread's share; a chunk stops at its failure.
    EXPECT_EQ(done.load(), queue ? 39 : 39 - 8) << queue;
  }
  const auto failed = map_by_queue(std::span<const int>(items), [](int i) -> Result<int> {
    if (i == 17) return Error("item 17 failed");
    return i;
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "item 17 failed");
}

TEST(MapWorkers, RefusedThreadStartFailsTheCallBeforeAnyItem) {
  for (const bool queue : {false, true}) {
    // More threads than the pool holds, and two items for each, so that the call must start some.
    const auto threads = static_cast<std::uint32_t>(worker_pool_threads()) + 4;
    const WorkerCountOverride forced(threads);
    const std::vector<int> items(2 * std::size_t{threads});
    std::atomic<int> worked{0};
    const auto work = [&](int i) {
      ++worked;
      return i;
    };
    {
      const RefuseThreadStart refuse(3);
      const auto refused = queue ? map_by_queue(std::span<const int>(items), work)
                                 : map_in_chunks(std::span<const int>(items), work);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().text(), "failed to spawn thread");
      EXPECT_EQ(worked.load(), 0);
    }
    // The threads that did start serve the next call.
    const auto got = queue ? map_by_queue(std::span<const int>(items), work)
                           : map_in_chunks(std::span<const int>(items), work);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(worked.load(), static_cast<int>(items.size()));
  }
}

TEST(WorkerPool, NestedFailingAndThrowingTasks) {
  std::vector<int> outer(6, 0);
  const Status nested = run_on_worker_pool(6, 3, [&](std::size_t i) -> Status {
    int inner = 0;
    // The pool is busy: the inner call works on this thread, with the same answers.
    VELMOR_CHECK(run_on_worker_pool(4, 3, [&](std::size_t j) {
      inner += static_cast<int>(j);
      return ok();
    }));
    outer[i] = inner + static_cast<int>(i);
    return ok();
  });
  ASSERT_TRUE(nested.ok());
  EXPECT_EQ(outer, (std::vector<int>{6, 7, 8, 9, 10, 11}));
  // The lowest-numbered task that failed decides, whether it failed or threw.
  std::atomic<int> ended{0};
  const Status failed = run_on_worker_pool(5, 4, [&](std::size_t i) -> Status {
    ++ended;
    if (i >= 2) return Error("task " + std::to_string(i));
    return ok();
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "task 2");
  EXPECT_EQ(ended.load(), 5);
  try {
    (void)run_on_worker_pool(5, 4, [](std::size_t i) -> Status {
      if (i == 3) return Error("task 3");
      if (i >= 2) throw std::runtime_error("task " + std::to_string(i));
      return ok();
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 2");
  }
}

// Threads started ahead of time wait for the next job, which uses them without starting more;
// asking while the pool is busy, or for no more than it holds, starts none.
TEST(WorkerPool, ThreadsStartedAheadServeTheNextJob) {
  const std::size_t held = worker_pool_threads();
  start_worker_threads(held + 3);
  EXPECT_EQ(worker_pool_threads(), held + 2);
  start_worker_threads(2);
  EXPECT_EQ(worker_pool_threads(), held + 2);
  std::atomic<std::size_t> busy_then{0};
  std::vector<int> seen(held + 3, 0);
  const Status ran = run_on_worker_pool(seen.size(), held + 3, [&](std::size_t i) {
    if (i == 0) {
      start_worker_threads(held + 8);
      busy_then = worker_pool_threads();
    }
    seen[i] = static_cast<int>(i) + 1;
    return ok();
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_EQ(busy_then.load(), held + 2);
  EXPECT_EQ(worker_pool_threads(), held + 2);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<int>(i) + 1);
}

}  // namespace
}  // namespace velmor
