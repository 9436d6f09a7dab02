#include "base/parallel_rows.hpp"

#include <algorithm>

#include "base/worker_pool.hpp"

namespace velmor {

std::uint32_t pixel_threads() {
  return worker_count();
}

void parallel_rows(std::size_t rows, std::size_t min_rows,
                   const std::function<void(std::size_t, std::size_t)>& work) {
  if (rows == 0) return;
  min_rows = std::max<std::size_t>(min_rows, 1);
  const std::size_t most = std::max<std::size_t>(rows / min_rows, 1);
  // A few bands per thread, handed out as threads come free, so that a thread the system holds
  // back does not hold up the whole picture.
  const std::uint32_t threads = pixel_threads();
  const std::size_t bands =
      threads <= 1 ? 1 : std::min<std::size_t>(std::size_t{threads} * 4, most);
  const std::size_t step = bands <= 1 ? rows : (rows + bands - 1) / bands;
  // The bands are the same however many threads work them, so the result is too.
  const std::size_t count = (rows + step - 1) / step;
  const auto band_work = [&](std::size_t band) {
    const std::size_t begin = band * step;
    work(begin, std::min(begin + step, rows));
  };
  const Status pooled = run_on_worker_pool(count, threads, [&](std::size_t band) {
    band_work(band);
    return ok();
  });
  // The bands fail only when the system refuses a thread, before any band ran: this thread works
  // them, with the same result.
  if (!pooled.ok()) {
    for (std::size_t band = 0; band < count; ++band) band_work(band);
  }
}

}  // namespace velmor
