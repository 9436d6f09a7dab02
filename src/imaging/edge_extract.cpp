#include "imaging/edge_extract.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <numeric>
#include <span>
#include <utility>

#include "geometry/region_geometry.hpp"
#include "imaging/saturating.hpp"
#include "platform/scoped_workers.hpp"

namespace velmor::imaging {
namespace {

// The rows begin to end - 1 of a list of picture rows, and the values they fill in a buffer of
// rows of `length` values.
struct RowSlice {
  std::span<const std::int64_t> rows;
  std::span<double> values;
};

RowSlice slice(std::span<const std::int64_t> rows, WindowValues& buffer, std::size_t length,
               std::size_t begin, std::size_t end) {
  return {rows.subspan(begin, end - begin),
          buffer.values().subspan(begin * length, (end - begin) * length)};
}

// The two window buffers of the last extraction, kept for the next one: a whole camera picture
// needs tens of megabytes twice, and fresh memory costs more to obtain and touch than the work on
// it. Only storage is kept, never values: every stage writes all it reads later.
class BufferCache {
 public:
  WindowValues take(std::size_t size) {
    {
      const std::lock_guard lock(mutex_);
      for (WindowValues& kept : kept_) {
        if (kept.reuse_for(size)) return std::move(kept);
      }
    }
    return WindowValues(size);
  }

  void give(WindowValues buffer) {
    const std::lock_guard lock(mutex_);
    for (WindowValues& kept : kept_) {
      if (buffer.capacity() > kept.capacity()) std::swap(kept, buffer);
    }
  }

 private:
  std::mutex mutex_;
  WindowValues kept_[2];
};

BufferCache& buffer_cache() {
  static BufferCache cache;
  return cache;
}

}  // namespace

std::uint32_t smoothing_radius(double smoothness) {
  const double r = std::round(smoothness / 100.0 * 5.0);
  if (!(r > 0.0)) return 0;
  if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

double strength_threshold(double detail, std::uint32_t radius) {
  return (100.0 - 0.96 * detail) / (4.0 * static_cast<double>(radius) + 3.0);
}

Result<std::vector<EdgePoint>> extract_edge_points(const Frame& picture, const Region& region,
                                                   const EdgeParams& params,
                                                   const EdgeReference& reference) {
  const auto width = static_cast<std::int64_t>(picture.width());
  const auto height = static_cast<std::int64_t>(picture.height());
  if (width <= 2 || height <= 2) return std::vector<EdgePoint>{};
  const std::optional<PixelRect> bounds = region_pixel_rect(region);
  if (!bounds) return std::vector<EdgePoint>{};

  // The rows and columns searched: inside the bounds, off the picture's outermost pixels.
  const std::int64_t first_row = std::max<std::int64_t>(bounds->y0, 1);
  const std::int64_t last_row = std::min(bounds->y1, height - 2);
  const std::int64_t first_column = std::max<std::int64_t>(bounds->x0, 1);
  const std::int64_t last_column = std::min(bounds->x1, width - 2);
  if (first_row > last_row || first_column > last_column) return std::vector<EdgePoint>{};

  const std::uint32_t radius = smoothing_radius(params.smoothness);
  const auto margin = saturating_add(2 * static_cast<std::int64_t>(radius), 4);
  const std::int64_t wx0 =
      std::clamp(saturating_add(bounds->x0, -margin), std::int64_t{0}, width - 1);
  const std::int64_t wy0 =
      std::clamp(saturating_add(bounds->y0, -margin), std::int64_t{0}, height - 1);
  const std::int64_t wx1 =
      std::clamp(saturating_add(bounds->x1, margin), std::int64_t{0}, width - 1);
  const std::int64_t wy1 =
      std::clamp(saturating_add(bounds->y1, margin), std::int64_t{0}, height - 1);
  const auto length = static_cast<std::size_t>(wx1 - wx0 + 1);

  std::vector<std::int64_t> window_rows(static_cast<std::size_t>(wy1 - wy0 + 1));
  std::iota(window_rows.begin(), window_rows.end(), wy0);
  const std::span<const std::int64_t> rows(window_rows);

  // Each stage writes every value of its buffer, so none is set beforehand (and the pages are
  // first touched by the workers that fill them).
  WindowValues values = buffer_cache().take(length * rows.size());
  VELMOR_CHECK(run_scoped_ranges(rows.size(), [&](std::size_t begin, std::size_t end) {
    const RowSlice part = slice(rows, values, length, begin, end);
    return grey_rows(picture, wx0, wx1, part.rows, part.values);
  }));
  VELMOR_TRY_ASSIGN(PictureWindow window,
                    PictureWindow::create(picture.width(), picture.height(), wx0, wy0, wx1, wy1,
                                          std::move(values)));

  if (radius > 0) {
    // Horizontal, vertical, horizontal, vertical: a triangular smoothing of span 4r + 1. Each
    // pass reads the window the last one made; two buffers take turns. The grey values are whole
    // numbers, so the passes add their taps exactly and the means are taken once, at the end:
    // the mean of means of every pass, to rounding.
    const double taps = 2.0 * static_cast<double>(radius) + 1.0;
    const double divisor = taps * taps * taps * taps;
    WindowValues spare = buffer_cache().take(length * rows.size());
    const SmoothAxis passes[] = {SmoothAxis::along_rows, SmoothAxis::along_columns,
                                 SmoothAxis::along_rows, SmoothAxis::along_columns};
    for (std::size_t pass = 0; pass < std::size(passes); ++pass) {
      const bool last_pass = pass + 1 == std::size(passes);
      VELMOR_CHECK(
          run_scoped_ranges(rows.size(), [&](std::size_t begin, std::size_t end) -> Status {
            const RowSlice part = slice(rows, spare, length, begin, end);
            VELMOR_CHECK(box_sum_pass(window, radius, passes[pass], part.rows, part.values));
            if (last_pass) {
              for (double& v : part.values) v /= divisor;
            }
            return ok();
          }));
      WindowValues previous = std::move(window).take_values();
      VELMOR_TRY_ASSIGN(window, PictureWindow::create(picture.width(), picture.height(), wx0, wy0,
                                                      wx1, wy1, std::move(spare)));
      spare = std::move(previous);
    }
    buffer_cache().give(std::move(spare));
  }

  const double threshold = strength_threshold(params.detail, radius);
  const auto searched = static_cast<std::size_t>(last_row - first_row + 1);
  auto points = run_scoped_chunks<EdgePoint>(searched, [&](std::size_t begin, std::size_t end) {
    std::vector<EdgePoint> points;
    edge_points_of_rows(window, first_row + static_cast<std::int64_t>(begin),
                        first_row + static_cast<std::int64_t>(end) - 1, first_column, last_column,
                        threshold, region, params.polarity, reference, points);
    return points;
  });
  buffer_cache().give(std::move(window).take_values());
  return points;
}

}  // namespace velmor::imaging
