// Splitting a list of independent items over the processors in consecutive chunks, with the
// results in item order: the same, item for item, as working the list on one thread.
#pragma once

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
// program's worker pool with at most `workers` of them at once, and returns once all have ended.
// An exception of a chunk is thrown again here after every chunk ended, that of the first chunk
// that failed.
void run_planned_chunks(std::size_t items, std::uint32_t workers, const ChunkPlan& plan,
                        const std::function<void(std::size_t, std::size_t, std::size_t)>& work);

// The number of processors the split uses, read again on every call (usable_cpu_count).
std::uint32_t scoped_worker_count();

// The chunked split for work that writes its results into places of its own: work(begin, end)
// for each chunk of items begin to end - 1, and the first failure in chunk order once every chunk
// has ended.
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
  std::vector<std::optional<Error>> failures(plan.chunks);
  run_planned_chunks(items, workers, plan, [&](std::size_t c, std::size_t begin, std::size_t end) {
    using Answer = std::invoke_result_t<Work&, std::size_t, std::size_t>;
    if constexpr (detail::ResultValue<std::decay_t<Answer>>::fallible) {
      auto answer = work(begin, end);
      if (answer.ok()) {
        lists[c] = std::move(answer).value();
      } else {
        failures[c] = std::move(answer).error();
      }
    } else {
      lists[c] = work(begin, end);
    }
  });
  for (std::optional<Error>& failure : failures)
    if (failure) return std::move(*failure);
  if (lists.size() == 1) return std::move(lists.front());
  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  std::vector<R> out;
  out.reserve(total);
  for (auto& list : lists) std::move(list.begin(), list.end(), std::back_inserter(out));
  return out;
}

// The result of work(item) for every item, in item order, the items cut into chunks by
// plan_chunks for the processors this process may use. `work` gives a result or a Result of one;
// a chunk stops at its first failure, and the first failure in chunk order is the answer once
// every chunk has ended. The work must only read what the items share.
template <typename Item, typename Work>
auto run_scoped_workers(std::span<const Item> items, Work&& work) {
  using Answer = std::decay_t<std::invoke_result_t<Work&, const Item&>>;
  using R = typename detail::ResultValue<Answer>::type;
  return run_scoped_chunks<R>(items.size(),
                              [&](std::size_t begin, std::size_t end) -> Result<std::vector<R>> {
                                std::vector<R> out;
                                out.reserve(end - begin);
                                for (std::size_t i = begin; i < end; ++i) {
                                  if constexpr (detail::ResultValue<Answer>::fallible) {
                                    VELMOR_TRY_ASSIGN(R r, work(items[i]));
                                    out.push_back(std::move(r));
                                  } else {
                                    out.push_back(work(items[i]));
                                  }
                                }
                                return out;
                              });
}

}  // namespace velmor
