/*
 * Maps grey levels to new ones through 256-entry tables, so the arithmetic is done per level and
 * not per pixel. `otsu_level` picks a threshold from the histogram in the form `binarize` compares
 * against, while `window_level` stretches a range of levels over 0 to 255. Each works on a const
 * input, and the two that give pictures build a new one of the same size.
 */
#include "nodes/imaging/threshold.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace velmor::imaging {

Gray binarize(const Gray& in, double level, bool white) {
  // The comparison becomes one lookup table: a level's side never depends on the pixel's place.
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    // The level itself counts as above: at 128 a pixel of 128 is above, at 128.5 it is not.
    const bool above = static_cast<double>(v) >= level;
    table[v] = (above == white) ? 255 : 0;
  }
  Gray out{in.width, in.height, std::vector<std::uint8_t>(in.pixels.size())};
  for (std::size_t i = 0; i < in.pixels.size(); ++i) out.pixels[i] = table[in.pixels[i]];
  return out;
}

double otsu_level(const Gray& in) {
  std::array<std::uint64_t, 256> hist{};
  for (std::uint8_t v : in.pixels) ++hist[v];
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
    // No pixels remain above t, here or at later levels, and mf would divide by zero.
    if (wf == 0) break;
    sb += static_cast<double>(t) * static_cast<double>(hist[t]);
    const double mb = sb / wb, mf = (total - sb) / wf;
    // The between-class variance, left scaled by n squared because only the comparison matters.
    const double var = wb * wf * (mb - mf) * (mb - mf);
    // The strict test keeps the lowest of equal splits. Pixels 10, 10, 200, 200 score 144400 for t
    // from 10 to 199, so t stays 10 and the result is 10.5.
    if (var > best_var) {
      best_var = var;
      best_t = t;
      any = true;
    }
  }
  if (!any) best_t = 0;
  // The half puts level t below the threshold and t + 1 above it. A picture that is empty or of
  // one level finds no split and gives 0.5.
  return best_t + 0.5;
}

Gray window_level(const Gray& in, LevelRange range, double sigma, double low, double high) {
  Gray out{in.width, in.height, std::vector<std::uint8_t>(in.pixels.size())};
  // An empty picture has no extremes to dereference and no mean to divide out.
  if (in.pixels.empty()) return out;
  if (range == LevelRange::min_max) {
    const auto [lo, hi] = std::minmax_element(in.pixels.begin(), in.pixels.end());
    low = *lo;
    high = *hi;
  } else if (range == LevelRange::std_dev) {
    std::array<std::uint64_t, 256> hist{};
    for (std::uint8_t v : in.pixels) ++hist[v];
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
  // Keeps the divisor above zero when high is not above low. The mapping then becomes a step:
  // levels up to low give 0 and those above it 255.
  const double span = std::max(high - low, 2.220446049250313e-16);
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) {
    double mapped = (v - low) / span * 255.0;
    // A NaN would pass through the clamp, and casting it to an integer is undefined.
    if (std::isnan(mapped)) mapped = 0;
    mapped = std::clamp(mapped, 0.0, 255.0);
    // With low = 50 and high = 150, level 100 maps to 127.5 and rounds to 128.
    table[v] = static_cast<std::uint8_t>(std::round(mapped));
  }
  for (std::size_t i = 0; i < in.pixels.size(); ++i) out.pixels[i] = table[in.pixels[i]];
  return out;
}

}  // namespace velmor::imaging
