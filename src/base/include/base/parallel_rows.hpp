// Splitting a picture's pixel work over threads by bands of rows. Each band is worked exactly as
// the whole picture would be on one thread, so the result never depends on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/worker_pool.hpp"

namespace velmor {

// How many threads pixel work may use: the processors this program may run on, unless a
// ThreadCountOverride is in force.
std::uint32_t pixel_threads();

// Holds the pixel thread count (and that of every other split of work) at a number while it
// lives; for comparing results across thread counts.
using ThreadCountOverride = WorkerCountOverride;

// Calls `work(begin, end)` for consecutive bands covering rows 0 to `rows`, a few bands per
// thread and no band under `min_rows` rows (the last may be shorter), and returns once all have
// run. The calling thread works bands too; the others run on threads kept for the purpose. When
// the system refuses a thread, the calling thread works every band.
void parallel_rows(std::size_t rows, std::size_t min_rows,
                   const std::function<void(std::size_t, std::size_t)>& work);

}  // namespace velmor
