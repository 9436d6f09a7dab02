/*
 * Smooths a grey picture with a box mean, or turns it black and white against each pixel's local
 * level. Both public functions hand window_sums a callback; it slides the window down one row at a
 * time and calls back once per row, and the callback writes that row of the output. Sums change by
 * adding what enters the window and subtracting what leaves it, so the work per pixel does not
 * grow with the radius.
 */
#include "nodes/imaging/box_filter.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmor::imaging {
namespace {

// Walks the picture row by row with the column sums of the current row band, and hands each row's
// window sums to `emit(y, sums, squares, counts_across, rows_in_band)`. The window sums of a row
// come from a horizontal running sum over the column sums.
template <bool kSquares, typename Emit>
void window_sums(const Gray& in, std::uint32_t radius, Emit&& emit) {
  const std::int64_t w = in.width, h = in.height, r = radius;
  std::vector<std::int64_t> col(w, 0), col2(kSquares ? w : 0, 0);
  std::vector<std::int64_t> sums(w), squares(kSquares ? w : 0);
  std::vector<std::int64_t> across(w);
  // Windows are cut at the border rather than padded, so the divisor varies: with w = 5 and r = 1
  // the column counts are 2, 3, 3, 3, 2.
  for (std::int64_t x = 0; x < w; ++x)
    across[x] = std::min(x + r, w - 1) - std::max(x - r, std::int64_t{0}) + 1;
  const auto add_row = [&](std::int64_t y, std::int64_t sign) {
    const std::uint8_t* row = in.pixels.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t v = row[x];
      col[x] += sign * v;
      if constexpr (kSquares) col2[x] += sign * v * v;
    }
  };
  // Loads rows 0 to r - 1 only; row r joins in the main loop at y = 0, so no row is added twice.
  for (std::int64_t y = 0; y < std::min(r, h); ++y) add_row(y, 1);
  for (std::int64_t y = 0; y < h; ++y) {
    if (y + r < h) add_row(y + r, 1);
    if (y - r - 1 >= 0) add_row(y - r - 1, -1);
    const std::int64_t band = std::min(y + r, h - 1) - std::max(y - r, std::int64_t{0}) + 1;
    // Horizontal running sum: the window of x holds columns x - r ... x + r inside the picture.
    std::int64_t s = 0, q = 0;
    for (std::int64_t x = 0; x < std::min(r, w); ++x) {
      s += col[x];
      if constexpr (kSquares) q += col2[x];
    }
    for (std::int64_t x = 0; x < w; ++x) {
      if (x + r < w) {
        s += col[x + r];
        if constexpr (kSquares) q += col2[x + r];
      }
      if (x - r - 1 >= 0) {
        s -= col[x - r - 1];
        if constexpr (kSquares) q -= col2[x - r - 1];
      }
      sums[x] = s;
      if constexpr (kSquares) squares[x] = q;
    }
    emit(y, sums, squares, across, band);
  }
}

}  // namespace

Gray box_blur(const Gray& in, std::uint32_t radius) {
  Gray out{in.width, in.height, std::vector<std::uint8_t>(in.pixels.size())};
  if (in.pixels.empty()) return out;
  const std::int64_t w = in.width;
  window_sums<false>(
      in, radius,
      [&](std::int64_t y, const std::vector<std::int64_t>& sums, const std::vector<std::int64_t>&,
          const std::vector<std::int64_t>& across, std::int64_t band) {
        std::uint8_t* row = out.pixels.data() + y * w;
        for (std::int64_t x = 0; x < w; ++x) {
          // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
          const std::int64_t n = across[x] * band;
          row[x] = static_cast<std::uint8_t>((sums[x] + n / 2) / n);
        }
      });
  return out;
}

Gray adaptive_binarize(const Gray& in, std::uint32_t radius, AdaptiveMode mode, double bias,
                       bool white) {
  Gray out{in.width, in.height, std::vector<std::uint8_t>(in.pixels.size())};
  if (in.pixels.empty()) return out;
  const std::int64_t w = in.width;
  const std::uint8_t on = white ? 255 : 0, off = white ? 0 : 255;
  const auto emit = [&](std::int64_t y, const std::vector<std::int64_t>& sums,
                        const std::vector<std::int64_t>& squares,
                        const std::vector<std::int64_t>& across, std::int64_t band) {
    const std::uint8_t* src = in.pixels.data() + y * w;
    std::uint8_t* row = out.pixels.data() + y * w;
    for (std::int64_t x = 0; x < w; ++x) {
      const double n = static_cast<double>(across[x] * band);
      const double mean = static_cast<double>(sums[x]) / n;
      double level = mean;
      if (mode == AdaptiveMode::niblack) {
        // Rounding can leave a flat window's variance just below zero; the clamp keeps sqrt from
        // returning NaN, which would fail the comparison below. With mean 100, variance 400 and
        // bias -0.2 the level is 96.
        const double variance = static_cast<double>(squares[x]) / n - mean * mean;
        level = mean + bias * std::sqrt(std::max(variance, 0.0));
      }
      row[x] = static_cast<double>(src[x]) >= level ? on : off;
    }
  };
  // squares is empty unless kSquares is true, so the niblack branch of emit must go with the true
  // instantiation.
  if (mode == AdaptiveMode::niblack)
    window_sums<true>(in, radius, emit);
  else
    window_sums<false>(in, radius, emit);
  return out;
}

}  // namespace velmor::imaging
