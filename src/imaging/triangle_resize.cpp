/*
 * Resizes an interleaved 8-bit picture with a triangle filter, one axis at a time. The weights for
 * both axes are worked out first; source rows are then reduced along x into a float buffer, and
 * each new row is a weighted sum of rows of that buffer. The x pass has to be complete before the
 * y pass reads it. Values stay floats between the passes and are rounded once, at the end.
 */
#include "imaging/triangle_resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/parallel_rows.hpp"

namespace velmor::imaging {
namespace {

// The fewest rows a band of the work holds.
constexpr std::size_t kBandRows = 16;

// The taps of one new pixel along an axis: the first source pixel and the weights from there on.
struct Taps {
  // The taps run from first to first + weights.size() - 1, all inside the source, and the weights
  // sum to 1 within rounding.
  std::uint32_t first = 0;
  std::vector<float> weights;
};

// Halving 4 pixels to 2 gives ratio 2 and support 2. New pixel 0 has its centre at 1.0 and covers
// source pixels 0 to 2 with weights 0.75, 0.75 and 0.25, which divided by 1.75 become about 0.43,
// 0.43 and 0.14.
std::vector<Taps> triangle_taps(std::uint32_t source, std::uint32_t target) {
  const double ratio = double(source) / double(target);
  // Shrinking widens the triangle so that every source pixel counts; enlarging keeps it at 1,
  // which is linear interpolation.
  const double support = std::max(1.0, ratio);
  std::vector<Taps> out(target);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double centre = (i + 0.5) * ratio;
    const auto lo = std::int64_t(std::max(0.0, std::floor(centre - support)));
    const auto hi = std::int64_t(std::min(double(source), std::ceil(centre + support)));
    Taps taps;
    taps.first = std::uint32_t(lo);
    double total = 0;
    for (std::int64_t s = lo; s < hi; ++s) {
      const double w = std::max(0.0, 1.0 - std::abs((s + 0.5 - centre) / support));
      taps.weights.push_back(float(w));
      total += w;
    }
    // Without any positive weight the source pixel under the centre is taken whole, so the
    // division below never meets a zero total.
    if (total <= 0) {
      taps.first = std::uint32_t(std::min<std::int64_t>(std::int64_t(centre), source - 1));
      taps.weights.assign(1, 1.0f);
    } else {
      // Near an edge part of the triangle is cut off; dividing by what is left keeps a flat
      // picture flat there.
      for (float& w : taps.weights) w = float(w / total);
    }
    out[i] = std::move(taps);
  }
  return out;
}

// One row reduced along x: every new pixel's channels, each summed over its taps in order.
template <std::uint32_t C>
void reduce_row(const std::uint8_t* row, const std::vector<Taps>& xs, float* out) {
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const Taps& taps = xs[i];
    const std::uint8_t* at = row + std::size_t(taps.first) * C;
    float sums[C] = {};
    for (std::size_t t = 0; t < taps.weights.size(); ++t) {
      const float w = taps.weights[t];
      for (std::uint32_t k = 0; k < C; ++k) sums[k] += w * at[t * C + k];
    }
    for (std::uint32_t k = 0; k < C; ++k) out[i * C + k] = sums[k];
  }
}

// One and three channels go to the fixed forms; other counts take the general loop, which adds the
// same products in the same order.
void reduce_row_any(const std::uint8_t* row, const std::vector<Taps>& xs, std::uint32_t c,
                    float* out) {
  switch (c) {
    case 1:
      return reduce_row<1>(row, xs, out);
    case 3:
      return reduce_row<3>(row, xs, out);
    default:
      break;
  }
  for (std::size_t i = 0; i < xs.size(); ++i) {
    for (std::uint32_t k = 0; k < c; ++k) {
      float sum = 0;
      for (std::size_t t = 0; t < xs[i].weights.size(); ++t) {
        sum += xs[i].weights[t] * row[(xs[i].first + t) * c + k];
      }
      out[i * c + k] = sum;
    }
  }
}

}  // namespace

std::vector<std::uint8_t> resize_triangle(std::span<const std::uint8_t> pixels, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t channels,
                                          std::uint32_t new_width, std::uint32_t new_height) {
  const std::vector<Taps> xs = triangle_taps(width, new_width);
  const std::vector<Taps> ys = triangle_taps(height, new_height);
  const std::size_t row_values = std::size_t(new_width) * channels;
  // Only the source rows some new row reads are reduced along x.
  std::vector<float> mid(row_values * height);
  // Filled before the threads start and only read by them: its flags share bytes, so writing them
  // from several threads would be a race.
  std::vector<bool> wanted(height, false);
  for (const Taps& taps : ys) {
    for (std::size_t t = 0; t < taps.weights.size(); ++t) wanted[taps.first + t] = true;
  }
  // Rows, and new rows, are each worked on their own, so bands of them go to the pixel threads.
  parallel_rows(height, kBandRows, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y) {
      if (!wanted[y]) continue;
      reduce_row_any(pixels.data() + y * width * channels, xs, channels,
                     mid.data() + y * row_values);
    }
  });
  std::vector<std::uint8_t> out(row_values * new_height);
  parallel_rows(new_height, kBandRows, [&](std::size_t begin, std::size_t end) {
    // One buffer for each band, so threads never add into each other's sums.
    std::vector<float> sums(row_values);
    for (std::size_t j = begin; j < end; ++j) {
      std::fill(sums.begin(), sums.end(), 0.0f);
      const Taps& taps = ys[j];
      for (std::size_t t = 0; t < taps.weights.size(); ++t) {
        const float w = taps.weights[t];
        const float* row = mid.data() + (taps.first + t) * row_values;
        for (std::size_t x = 0; x < row_values; ++x) sums[x] += w * row[x];
      }
      std::uint8_t* to = out.data() + j * row_values;
      for (std::size_t x = 0; x < row_values; ++x) {
        // Rounding in the sums can carry a white pixel slightly past 255, so the value is clamped
        // before the cast, which is undefined for a float out of range.
        to[x] = static_cast<std::uint8_t>(std::clamp(std::round(sums[x]), 0.0f, 255.0f));
      }
    }
  });
  return out;
}

}  // namespace velmor::imaging
