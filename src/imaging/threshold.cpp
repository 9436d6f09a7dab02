#include "imaging/threshold.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "base/parallel_rows.hpp"
#include "imaging/row_kernels.hpp"

namespace velmor::imaging {
namespace {

using Histogram = std::array<std::uint64_t, 256>;

// Rows per band below which splitting the work costs more than it saves.
constexpr std::size_t kMinBandRows = 64;

// The count of each grey level. Bands count apart, four interleaved tallies each so that equal
// neighbours do not wait on one counter, and the counts are added: the total is the same for any
// split.
Histogram count_levels(GrayView in) {
  Histogram total{};
  std::mutex merge;
  const std::size_t w = in.width;
  parallel_rows(in.height, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    std::array<std::uint32_t, std::size_t{4} * 256> tally{};
    // Each tally counts a quarter of a band: under 2^32 for pictures of at most 16384 x 16384.
    row_kernels().count_levels(tally.data(), in.pixels.data() + y0 * w, (y1 - y0) * w);
    std::lock_guard lock(merge);
    for (int v = 0; v < 256; ++v)
      total[v] += std::uint64_t{tally[v]} + tally[256 + v] + tally[512 + v] + tally[768 + v];
  });
  return total;
}

// Each pixel through a 256-entry table, by bands of rows.
Gray through_table(GrayView in, const std::array<std::uint8_t, 256>& table) {
  Gray out = gray_buffer(in.width, in.height);
  const std::size_t w = in.width;
  parallel_rows(in.height, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    const std::uint8_t* src = in.pixels.data() + y0 * w;
    std::uint8_t* dst = out.pixels.data() + y0 * w;
    const std::size_t n = (y1 - y0) * w;
    for (std::size_t i = 0; i < n; ++i) dst[i] = table[src[i]];
  });
  return out;
}

}  // namespace

std::array<std::uint64_t, 256> grey_histogram(GrayView in) {
  return count_levels(in);
}

Gray binarize(GrayView in, double level, bool white) {
  // A level's side never depends on the pixel's place: the pixels at or above the lowest whole
  // level at or above `level` (256 when there is none, NaN included) are the ones above.
  std::uint32_t lowest = 0;
  while (lowest < 256 && !(static_cast<double>(lowest) >= level)) ++lowest;
  const std::uint8_t on = white ? 255 : 0, off = white ? 0 : 255;
  Gray out = gray_buffer(in.width, in.height);
  const std::size_t w = in.width;
  const RowKernels& kernels = row_kernels();
  parallel_rows(in.height, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    kernels.threshold_bytes(out.pixels.data() + y0 * w, in.pixels.data() + y0 * w, (y1 - y0) * w,
                            lowest, on, off);
  });
  return out;
}

double otsu_level(GrayView in) {
  const Histogram hist = count_levels(in);
  const double n = static_cast<double>(in.pixels.size());
  double total = 0;
  for (int t = 0; t < 256; ++t) total += static_cast<double>(t) * static_cast<double>(hist[t]);
  double wb = 0, sb = 0, best_var = -1;
  int best_t = 0;
  bool any = false;
  for (int t = 0; t < 256; ++t) {
    wb += static_cast<double>(hist[t]);
    if (wb == 0) continue;
    const double wf = n - wb;
    if (wf == 0) break;
    sb += static_cast<double>(t) * static_cast<double>(hist[t]);
    const double mb = sb / wb, mf = (total - sb) / wf;
    const double var = wb * wf * (mb - mf) * (mb - mf);
    if (var > best_var) {
      best_var = var;
      best_t = t;
      any = true;
    }
  }
  if (!any) best_t = 0;
  return best_t + 0.5;
}

Gray window_level(GrayView in, LevelRange range, double sigma, double low, double high) {
  if (in.pixels.empty()) return Gray{in.width, in.height, {}};
  if (range == LevelRange::min_max) {
    const Histogram hist = count_levels(in);
    int lo = 0, hi = 255;
    while (hist[lo] == 0) ++lo;
    while (hist[hi] == 0) --hi;
    low = lo;
    high = hi;
  } else if (range == LevelRange::std_dev) {
    const Histogram hist = count_levels(in);
    const double n = static_cast<double>(in.pixels.size());
    double sum = 0;
    for (int v = 0; v < 256; ++v) sum += static_cast<double>(v) * static_cast<double>(hist[v]);
    const double mean = sum / n;
    double squares = 0;
    for (int v = 0; v < 256; ++v) squares += (v - mean) * (v - mean) * static_cast<double>(hist[v]);
    const double s = std::sqrt(squares / n);
    low = mean - sigma * s;
    high = mean + sigma * s;
  }
  const double span = std::max(high - low, 2.220446049250313e-16);
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    double mapped = (v - low) / span * 255.0;
    if (std::isnan(mapped)) mapped = 0;
    mapped = std::clamp(mapped, 0.0, 255.0);
    table[v] = static_cast<std::uint8_t>(std::round(mapped));
  }
  return through_table(in, table);
}

}  // namespace velmor::imaging
