/*
 * Checks a list whose copies share one set of items until one of them is changed. The tests take
 * copies, change one through different operations and then look at the others, first on a single
 * list, then on arrays nested in values, and last on several threads.
 */
#include "value/shared_items.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "value/value.hpp"

namespace velmor {
namespace {

TEST(SharedItems, CopiesShareUntilOneChanges) {
  SharedItems<std::string> a(std::vector<std::string>{"x", "y"});
  SharedItems<std::string> b = a;
  EXPECT_TRUE(a.shares_with(b));

  // Reading through a const view never separates them.
  const auto& view = b;
  // The view is const on purpose: the same calls on a non-const list hand out writable access and
  // may separate the copies.
  EXPECT_EQ(view[1], "y");
  EXPECT_EQ(std::vector<std::string>(view.begin(), view.end()), a.vector());
  EXPECT_TRUE(a.shares_with(b));

  // Each kind of change gives the changed copy items of its own.
  b.push_back("z");
  EXPECT_FALSE(a.shares_with(b));
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(b.size(), 3u);

  SharedItems<std::string> c = a;
  c[0] = "changed";
  EXPECT_EQ(a[0], "x");
  SharedItems<std::string> d = a;
  // begin() runs before erase(), so the iterator must point into items that belong to d by the
  // time one is removed.
  d.erase(d.begin());
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(d.vector(), std::vector<std::string>{"y"});
  SharedItems<std::string> e = a;
  // The loop writes through references from a non-const begin(), so the separation has to happen
  // before the first item is handed out.
  for (std::string& item : e) item += "!";
  EXPECT_EQ(a.vector(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(e.vector(), (std::vector<std::string>{"x!", "y!"}));
  // Equality goes by content; these two lists never shared items.
  EXPECT_EQ(a, SharedItems<std::string>({"x", "y"}));
}

TEST(SharedItems, TakeMovesOnlyWhenAlone) {
  SharedItems<std::string> alone({"a", "b"});
  // Moving a vector keeps its buffer, so an unchanged address of the first item proves that
  // nothing was copied.
  const std::string* first = &alone.vector()[0];
  std::vector<std::string> taken = std::move(alone).take();
  EXPECT_EQ(&taken[0], first);

  SharedItems<std::string> kept({"a", "b"});
  SharedItems<std::string> other = kept;
  // kept still holds the same items, so take() has to copy here; moving them out would empty kept.
  EXPECT_EQ(std::move(other).take(), kept.vector());
  EXPECT_EQ(kept.size(), 2u);
}

TEST(SharedItems, ArrayValuesInsideArraysStayIndependent) {
  Array inner;
  inner.items.push_back(Value(std::int64_t{1}));
  Array outer;
  outer.items.push_back(Value(inner));
  Value whole(outer);
  Value copy = whole;
  // Both levels are shared at first. The outer array must separate on the way in and the inner one
  // on the write, or the 2 would show up in whole.
  auto& nested = std::get<Array>(std::get<Array>(copy).items[0]).items;
  nested[0] = Value(std::int64_t{2});
  EXPECT_EQ(std::get<std::int64_t>(std::get<Array>(std::get<Array>(whole).items[0]).items[0]), 1);
  EXPECT_EQ(std::get<std::int64_t>(nested[0]), 2);
}

// Copies changed on several threads at once: each thread's copy takes items of its own, the
// shared original is never written. Run under ThreadSanitizer in CI.
TEST(SharedItems, CopiesChangedOnSeveralThreads) {
  std::vector<int> start(1000, 7);
  const SharedItems<int> original(start);
  std::vector<std::thread> threads;
  std::vector<long> sums(4);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. Each thread adds to its own
    // slot of sums, so the slots need no lock.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        SharedItems<int> mine = original;
        // The first write separates mine from original, the push_back separates it from again. A
        // round thus adds t + 1001: again[0] is t and mine has grown to 1001 items.
        mine[0] = t;
        SharedItems<int> again = mine;
        mine.push_back(round);
        sums[t] += again[0] + static_cast<long>(mine.size());
      }
    });
  }
  // Joining comes first, so that the sums are complete and no thread is still writing when they
  // are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(original.vector(), start);
  for (int t = 0; t < 4; ++t) EXPECT_EQ(sums[t], 50L * (t + 1001));
}

}  // namespace
}  // namespace velmor
