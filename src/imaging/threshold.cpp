#include "imaging/threshold.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/parallel_rows.hpp"
#include "imaging/row_kernels.hpp"

namespace velmor::imaging {
namespace {

using Histogram = std::array<std::uint64_t, 256>;

// Rows per band below which splitting the work costs more than it saves.
constexpr std::size_t kMinBandRows = 64;

// Bands at least this large count neighbouring pixels in pairs: half the increments, for a fold
// of the 65536 pair counts that smaller bands would not earn back.
constexpr std::size_t kPairCountingPixels = std::size_t{1} << 20;

// Adds the count of each level of src[0..n) to `into` by counting each pair of neighbours (first,
// second) in one table of 256 x 256 and folding the table into levels. The table is kept per
// thread and left zeroed for the next band. Each pair count is at most n / 2, so it fits 32 bits
// for any band below 2^33 pixels.
void count_by_pairs(Histogram& into, const std::uint8_t* src, std::size_t n) {
  thread_local std::vector<std::uint32_t> table(std::size_t{256} * 256, 0);
  std::uint32_t* pairs = table.data();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, src + i, 8);
    // Little-endian: the low byte of each 16-bit piece is the pair's first pixel.
    ++pairs[v & 0xffff];
    ++pairs[(v >> 16) & 0xffff];
    ++pairs[(v >> 32) & 0xffff];
    ++pairs[v >> 48];
  }
  for (; i < n; ++i) ++into[src[i]];
  std::array<std::uint32_t, 256> firsts{};
  for (std::size_t second = 0; second < 256; ++second) {
    std::uint32_t* row = pairs + second * 256;
    std::uint64_t seconds = 0;
    for (std::size_t first = 0; first < 256; ++first) {
      firsts[first] += row[first];
      seconds += row[first];
      row[first] = 0;
    }
    into[second] += seconds;
  }
  for (std::size_t v = 0; v < 256; ++v) into[v] += firsts[v];
}

// The count of each grey level. Bands count apart, and the counts are added: the total is the
// same for any split. Small bands use four interleaved tallies, so that equal neighbours do not
// wait on one counter; large ones count pairs.
Histogram count_levels(GrayView in) {
  Histogram total{};
  std::mutex merge;
  const std::size_t w = in.width;
  parallel_rows(in.height, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    const std::uint8_t* src = in.pixels.data() + y0 * w;
    const std::size_t n = (y1 - y0) * w;
    Histogram band{};
    if (n >= kPairCountingPixels) {
      count_by_pairs(band, src, n);
    } else {
      std::array<std::uint32_t, std::size_t{4} * 256> tally{};
      // Each tally counts a quarter of a band: under 2^32 for pictures of at most 16384 x 16384.
      row_kernels().count_levels(tally.data(), src, n);
      for (int v = 0; v < 256; ++v)
        band[v] = std::uint64_t{tally[v]} + tally[256 + v] + tally[512 + v] + tally[768 + v];
    }
    std::lock_guard lock(merge);
    for (int v = 0; v < 256; ++v) total[v] += band[v];
  });
  return total;
}

// Each pixel through a 256-entry table into `out`, which may be the picture's own bytes, by
// bands of rows.
void through_table(GrayView in, const std::array<std::uint8_t, 256>& table, std::uint8_t* out) {
  const std::size_t w = in.width;
  parallel_rows(in.height, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    const std::uint8_t* src = in.pixels.data() + y0 * w;
    std::uint8_t* dst = out + y0 * w;
    const std::size_t n = (y1 - y0) * w;
    for (std::size_t i = 0; i < n; ++i) dst[i] = table[src[i]];
  });
}

// The threshold of each pixel into `out`, which may be the picture's own bytes. The row kernel
// writes bytes it does not read, so a picture written over goes through a small piece at a time.
void threshold_into(GrayView in, std::uint32_t lowest, std::uint8_t on, std::uint8_t off,
                    std::uint8_t* out) {
  const std::size_t w = in.width;
  const RowKernels& kernels = row_kernels();
  const bool over = out == in.pixels.data();
  parallel_rows(in.height, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    const std::uint8_t* src = in.pixels.data() + y0 * w;
    std::uint8_t* dst = out + y0 * w;
    const std::size_t n = (y1 - y0) * w;
    if (!over) {
      kernels.threshold_bytes(dst, src, n, lowest, on, off);
      return;
    }
    constexpr std::size_t kPiece = 4096;
    std::array<std::uint8_t, kPiece> piece;
    for (std::size_t done = 0; done < n; done += kPiece) {
      const std::size_t count = std::min(kPiece, n - done);
      kernels.threshold_bytes(piece.data(), src + done, count, lowest, on, off);
      std::copy_n(piece.data(), count, dst + done);
    }
  });
}

// The lowest whole level at or above `level` (256 when there is none, NaN included): a level's
// side never depends on the pixel's place, so the pixels at or above it are the ones above.
std::uint32_t lowest_level_above(double level) {
  std::uint32_t lowest = 0;
  while (lowest < 256 && !(static_cast<double>(lowest) >= level)) ++lowest;
  return lowest;
}

// The table of the linear stretch of [low, high] onto 0 to 255 (low and high worked out from the
// picture for min_max and std_dev); empty for a picture without pixels.
std::optional<std::array<std::uint8_t, 256>> window_level_table(GrayView in, LevelRange range,
                                                                double sigma, double low,
                                                                double high) {
  if (in.pixels.empty()) return std::nullopt;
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
  return table;
}

}  // namespace

void count_masked_levels(std::array<std::uint64_t, 256>& histogram, const std::uint8_t* mask,
                         const std::uint32_t* levels, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i] != 0) ++histogram[std::min<std::uint32_t>(levels[i], 255)];
  }
}

std::array<std::uint64_t, 256> grey_histogram(GrayView in) {
  return count_levels(in);
}

Gray binarize(GrayView in, double level, bool white) {
  Gray out = gray_buffer(in.width, in.height);
  threshold_into(in, lowest_level_above(level), white ? 255 : 0, white ? 0 : 255,
                 out.pixels.data());
  return out;
}

void binarize_over(GrayOver picture, double level, bool white) {
  threshold_into(picture.view(), lowest_level_above(level), white ? 255 : 0, white ? 0 : 255,
                 picture.pixels.data());
}

std::optional<std::uint32_t> otsu_split(const Histogram& histogram) {
  double n = 0, total = 0;
  for (std::uint32_t t = 0; t < 256; ++t) {
    n += static_cast<double>(histogram[t]);
    total += static_cast<double>(t) * static_cast<double>(histogram[t]);
  }
  double wb = 0, sb = 0, best_var = -1;
  std::optional<std::uint32_t> best;
  for (std::uint32_t t = 0; t < 256; ++t) {
    wb += static_cast<double>(histogram[t]);
    sb += static_cast<double>(t) * static_cast<double>(histogram[t]);
    if (wb == 0) continue;
    const double wf = n - wb;
    if (wf == 0) break;
    const double mb = sb / wb, mf = (total - sb) / wf;
    const double var = wb * wf * (mb - mf) * (mb - mf);
    if (var > best_var) {
      best_var = var;
      best = t;
    }
  }
  return best;
}

double otsu_level(GrayView in) {
  const std::optional<std::uint32_t> split = otsu_split(count_levels(in));
  return split ? *split + 0.5 : 0.5;
}

Gray window_level(GrayView in, LevelRange range, double sigma, double low, double high) {
  const auto table = window_level_table(in, range, sigma, low, high);
  if (!table) return Gray{in.width, in.height, {}};
  Gray out = gray_buffer(in.width, in.height);
  through_table(in, *table, out.pixels.data());
  return out;
}

void window_level_over(GrayOver picture, LevelRange range, double sigma, double low, double high) {
  if (const auto table = window_level_table(picture.view(), range, sigma, low, high))
    through_table(picture.view(), *table, picture.pixels.data());
}

}  // namespace velmor::imaging
