// Splitting a list of independent items over the processors in consecutive chunks, with the
// results in item order: the same, item for item, as working the list on one thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace velmor {

// How a list of `items` items is cut for `workers` processors: fewer than 2 workers, or fewer
// than 2 items per worker, keep one chunk worked on the calling thread; otherwise chunks of
// ceil(items / workers) items, the last one shorter, never more chunks than workers.
struct ChunkPlan {
  std::size_t chunk = 0;   // items per chunk
  std::size_t chunks = 0;  // how many chunks; 0 for no items
};
ChunkPlan plan_chunks(std::size_t items, std::uint32_t workers);

// Calls work(c, begin, end) for each chunk c of the plan over items 0 to `items`, the chunks on the
// program's worker pool with at most `workers` of them at once, and returns once all have ended:
// the failure of the first chunk that failed, or "failed to spawn thread" when the system refused
// a thread before any chunk ran. An exception of a chunk is thrown again here after every chunk
// ended, in the same chunk order.
Status run_planned_chunks(std::size_t items, std::uint32_t workers, const ChunkPlan& plan,
                          const std::function<Status(std::size_t, std::size_t, std::size_t)>& work);

// The number of processors the split uses, read again on every call (worker_count).
std::uint32_t scoped_worker_count();

// The chunked split for work that writes its results into places of its own: work(begin, end)
// for each chunk of items begin to end - 1, and the first failure in chunk order once every chunk
// has ended (or the refused thread's).
Status run_scoped_ranges(std::size_t items,
                         const std::function<Status(std::size_t, std::size_t)>& work);

namespace detail {

template <typename T>
struct ResultValue {
  using type = T;
  static constexpr bool fallible = false;
};
template <typename T>
struct ResultValue<Result<T>> {
  using type = T;
  static constexpr bool fallible = true;
};

}  // namespace detail

// The chunked split with the work done a chunk at a time: work(begin, end) gives the results of
// items begin to end - 1, in order, as a std::vector<R> or a Result of one. The lists are joined
// in chunk order. The first failure, in chunk order, is the answer once every chunk has ended.
template <typename R, typename Work>
Result<std::vector<R>> run_scoped_chunks(std::size_t items, Work&& work) {
  const std::uint32_t workers = scoped_worker_count();
  const ChunkPlan plan = plan_chunks(items, workers);
  std::vector<std::vector<R>> lists(plan.chunks);
  VELMOR_CHECK(run_planned_chunks(
      items, workers, plan, [&](std::size_t c, std::size_t begin, std::size_t end) -> Status {
        using Answer = std::invoke_result_t<Work&, std::size_t, std::size_t>;
        if constexpr (detail::ResultValue<std::decay_t<Answer>>::fallible) {
          VELMOR_TRY_ASSIGN(lists[c], work(begin, end));
        } else {
          lists[c] = work(begin, end);
        }
        return ok();
      }));
  if (lists.size() == 1) return std::move(lists.front());
  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  std::vector<R> out;
  out.reserve(total);
  for (auto& list : lists) std::move(list.begin(), list.end(), std::back_inserter(out));
  return out;
}

namespace detail {

template <typename Item, typename Work>
using MappedValue =
    typename ResultValue<std::decay_t<std::invoke_result_t<Work&, const Item&>>>::type;

// work(item) for items begin to end - 1 in order, stopping at the first failure.
template <typename Item, typename Work>
Result<std::vector<MappedValue<Item, Work>>> map_range(std::span<const Item> items,
                                                       std::size_t begin, std::size_t end,
                                                       Work& work) {
  using Answer = std::decay_t<std::invoke_result_t<Work&, const Item&>>;
  using R = MappedValue<Item, Work>;
  std::vector<R> out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if constexpr (ResultValue<Answer>::fallible) {
      VELMOR_TRY_ASSIGN(R r, work(items[i]));
      out.push_back(std::move(r));
    } else {
      out.push_back(work(items[i]));
    }
  }
  return out;
}

}  // namespace detail

// The result of work(item) for every item, in item order, the items cut into chunks by
// plan_chunks for the processors this process may use: for items that cost about the same.
// `work` gives a result or a Result of one; a chunk stops at its first failure, and the first
// failure in chunk order is the answer once every chunk has ended. An exception thrown by `work`
// is thrown again here once every chunk has ended, when no earlier chunk failed. A thread the
// system refuses makes the answer "failed to spawn thread", before any item. The work must only
// read what the items share.
template <typename Item, typename Work>
Result<std::vector<detail::MappedValue<Item, Work>>> map_in_chunks(std::span<const Item> items,
                                                                   Work&& work) {
  return run_scoped_chunks<detail::MappedValue<Item, Work>>(
      items.size(), [&](std::size_t begin, std::size_t end) {
        return detail::map_range(items, begin, end, work);
      });
}

namespace detail {

// Runs `workers` copies of loop(w) on the program's worker pool, the calling thread among them,
// and returns once all have ended: the failure of the first loop in loop order that failed, or
// the refused thread's. A failure or an exception of a loop ends that loop only; the exception is
// thrown again here, in the same loop order.
Status run_queue_loops(std::size_t workers, const std::function<Status(std::size_t)>& loop);

}  // namespace detail

// The same contract as map_in_chunks, for items whose costs differ widely: the threads (no more
// than the items) take the items one at a time from a shared counter, so a thread that draws cheap
// items takes more of them. A thread stops at its own first failure; once every thread has ended,
// the first failure in loop order is thrown again or returned.
template <typename Item, typename Work>
Result<std::vector<detail::MappedValue<Item, Work>>> map_by_queue(std::span<const Item> items,
                                                                  std::size_t max_threads,
                                                                  Work&& work);

template <typename Item, typename Work>
Result<std::vector<detail::MappedValue<Item, Work>>> map_by_queue(std::span<const Item> items,
                                                                  Work&& work) {
  return map_by_queue(items, scoped_worker_count(), std::forward<Work>(work));
}

// The same on at most `max_threads` threads, for work whose thread count is not the processors'
// (work that mostly waits on files).
template <typename Item, typename Work>
Result<std::vector<detail::MappedValue<Item, Work>>> map_by_queue(std::span<const Item> items,
                                                                  std::size_t max_threads,
                                                                  Work&& work) {
  using Answer = std::decay_t<std::invoke_result_t<Work&, const Item&>>;
  constexpr bool fallible = detail::ResultValue<Answer>::fallible;
  using R = detail::MappedValue<Item, Work>;
  const std::size_t n = items.size();
  const std::size_t threads = std::min<std::size_t>(max_threads, n);
  if (threads < 2) return detail::map_range(items, 0, n, work);
  std::atomic<std::uint64_t> next{0};
  std::vector<std::vector<std::pair<std::uint64_t, R>>> pairs(threads);
  VELMOR_CHECK(detail::run_queue_loops(threads, [&](std::size_t w) -> Status {
    for (;;) {
      const std::uint64_t i = next.fetch_add(1, std::memory_order_seq_cst);
      if (i >= n) return ok();
      if constexpr (fallible) {
        VELMOR_TRY_ASSIGN(R r, work(items[i]));
        pairs[w].emplace_back(i, std::move(r));
      } else {
        pairs[w].emplace_back(i, work(items[i]));
      }
    }
  }));
  std::vector<std::optional<R>> slots(n);
  for (auto& list : pairs) {
    for (auto& [i, r] : list) {
      if (i >= n) return Error("a worker answered a place outside the list");
      slots[i].emplace(std::move(r));
    }
  }
  std::vector<R> out;
  out.reserve(n);
  for (std::optional<R>& slot : slots) {
    if (!slot) return Error("every place was handed out once and answered");
    out.push_back(std::move(*slot));
  }
  return out;
}

}  // namespace velmor
