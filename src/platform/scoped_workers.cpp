#include "platform/scoped_workers.hpp"

#include <algorithm>

#include "base/worker_pool.hpp"

namespace velmor {

ChunkPlan plan_chunks(std::size_t items, std::uint32_t workers) {
  if (items == 0) return {};
  if (workers < 2 || items < 2 * std::size_t{workers}) return {items, 1};
  const std::size_t chunk = (items + workers - 1) / workers;
  return {chunk, (items + chunk - 1) / chunk};
}

Status run_planned_chunks(
    std::size_t items, std::uint32_t workers, const ChunkPlan& plan,
    const std::function<Status(std::size_t, std::size_t, std::size_t)>& work) {
  return run_on_worker_pool(plan.chunks, plan.chunks > 1 ? workers : 1, [&](std::size_t c) {
    const std::size_t begin = c * plan.chunk;
    return work(c, begin, std::min(begin + plan.chunk, items));
  });
}

Status run_scoped_ranges(std::size_t items,
                         const std::function<Status(std::size_t, std::size_t)>& work) {
  const std::uint32_t workers = scoped_worker_count();
  return run_planned_chunks(
      items, workers, plan_chunks(items, workers),
      [&](std::size_t, std::size_t begin, std::size_t end) { return work(begin, end); });
}

namespace detail {

Status run_queue_loops(std::size_t workers, const std::function<Status(std::size_t)>& loop) {
  return run_on_worker_pool(workers, workers, loop);
}

}  // namespace detail

std::uint32_t scoped_worker_count() {
  return worker_count();
}

}  // namespace velmor
