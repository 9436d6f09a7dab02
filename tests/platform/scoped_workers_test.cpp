#include "platform/scoped_workers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/worker_pool.hpp"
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
    const auto got = run_scoped_workers(std::span<const int>(items), [](int i) {
      // The first items take longest, so later chunks end first.
      if (i < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return static_cast<long>(i) * i - 7;
    });
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, want) << processors;
  }
  ScopedProcessors scoped(4);
  const std::vector<int> none;
  EXPECT_TRUE(run_scoped_workers(std::span<const int>(none), [](int i) { return i; })->empty());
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
  const auto got = run_scoped_workers(std::span<const int>(items), [&](int i) -> Result<int> {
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
        const auto thrown = run_scoped_workers(std::span<const int>(items), [&](int i) {
          slow_tail(i);
          if (i == 3) throw std::runtime_error("item 3 broke");
          return i;
        });
        (void)thrown;
      },
      std::runtime_error);
  EXPECT_EQ(worked.load(), 8);
}

TEST(WorkerPool, NestedAndThrowingTasks) {
  std::vector<int> outer(6, 0);
  run_on_worker_pool(6, 3, [&](std::size_t i) {
    int inner = 0;
    // The pool is busy: the inner call works on this thread, with the same answers.
    run_on_worker_pool(4, 3, [&](std::size_t j) { inner += static_cast<int>(j); });
    outer[i] = inner + static_cast<int>(i);
  });
  EXPECT_EQ(outer, (std::vector<int>{6, 7, 8, 9, 10, 11}));
  try {
    run_on_worker_pool(5, 4, [](std::size_t i) {
      if (i >= 2) throw std::runtime_error("task " + std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "task 2");
  }
}

}  // namespace
}  // namespace velmor
