#include "imaging/region_stats.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/region_walk.hpp"

namespace velmor {
namespace {

// Grey values read straight from the bytes, by the same rule as Frame::gray_at.
class GreyReader {
 public:
  explicit GreyReader(const Frame& frame)
      : bytes_(frame.data().data()),
        width_(frame.width()),
        rgb_(frame.pixel_format() == FrameFormat::Rgb8) {}

  unsigned at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t index = std::size_t{y} * width_ + x;
    if (!rgb_) return bytes_[index];
    const std::uint8_t* p = bytes_ + index * 3;
    return (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u;
  }

 private:
  const std::uint8_t* bytes_;
  std::uint32_t width_;
  bool rgb_;
};

// Squared Sobel response at an inner pixel.
std::uint64_t sobel_energy(const GreyReader& grey, std::uint32_t x, std::uint32_t y) {
  const auto g = [&](std::uint32_t cx, std::uint32_t cy) {
    return static_cast<long>(grey.at(cx, cy));
  };
  const long gx = (g(x + 1, y - 1) + 2 * g(x + 1, y) + g(x + 1, y + 1)) -
                  (g(x - 1, y - 1) + 2 * g(x - 1, y) + g(x - 1, y + 1));
  const long gy = (g(x - 1, y + 1) + 2 * g(x, y + 1) + g(x + 1, y + 1)) -
                  (g(x - 1, y - 1) + 2 * g(x, y - 1) + g(x + 1, y - 1));
  return static_cast<std::uint64_t>(gx * gx + gy * gy);
}

}  // namespace

std::optional<PictureStats> region_stats(const Frame& picture, const Frame& measurement,
                                         const Region& region) {
  const std::uint32_t width = picture.width();
  const std::uint32_t height = picture.height();
  const GreyReader grey(picture);
  const bool same_size = measurement.width() == width && measurement.height() == height;
  const std::uint8_t* samples = measurement.data().data();
  const std::uint32_t channels = measurement.channels();

  std::uint64_t count = 0, sum = 0, dark = 0, bright = 0;
  std::uint64_t squares = 0;  // at most 2^28 pixels x 255^2: no overflow
  unsigned low = 255, high = 0;
  region_for_each_span(
      region, width, height, [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
        for (std::uint32_t x = x0; x < x1; ++x) {
          const unsigned v = grey.at(x, y);
          sum += v;
          squares += std::uint64_t{v} * v;
          low = v < low ? v : low;
          high = v > high ? v : high;
        }
        count += x1 - x0;
        if (!same_size) return;
        const std::uint8_t* row = samples + (std::size_t{y} * width + x0) * channels;
        const std::size_t n = std::size_t{x1 - x0} * channels;
        for (std::size_t i = 0; i < n; ++i) {
          dark += row[i] == 0;
          bright += row[i] == 255;
        }
      });
  if (count == 0) return std::nullopt;

  PictureStats stats;
  stats.count = count;
  stats.mean = static_cast<double>(sum) / static_cast<double>(count);
  stats.min = static_cast<std::uint8_t>(low);
  stats.max = static_cast<std::uint8_t>(high);
  const long double n = static_cast<long double>(count);
  const long double mean = static_cast<long double>(sum) / n;
  const long double variance = static_cast<long double>(squares) / n - mean * mean;
  stats.stddev = static_cast<double>(std::sqrt(std::max(0.0L, variance)));
  if (same_size) {
    const double total = static_cast<double>(count) * channels;
    stats.dark = static_cast<double>(dark) / total;
    stats.bright = static_cast<double>(bright) / total;
  }

  // The focus grid: every s-th column and row, s growing with the square root of the area so that
  // about a million pixels at most are sampled.
  const auto step = static_cast<std::uint32_t>(
      std::max(1.0, std::ceil(std::sqrt(static_cast<double>(count) / 1'000'000.0))));
  std::uint64_t energy = 0;
  std::uint64_t contributions = 0;
  region_for_each_span(region, width, height,
                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                         if (y % step != 0 || y < 1 || y + 1 >= height) return;
                         std::uint32_t x = (x0 + step - 1) / step * step;
                         if (x == 0) x = step;
                         for (; x < x1 && x + 1 < width; x += step) {
                           energy += sobel_energy(grey, x, y);
                           ++contributions;
                         }
                       });
  if (contributions > 0)
    stats.focus =
        0.25 * std::sqrt(static_cast<double>(energy) / static_cast<double>(contributions));
  return stats;
}

}  // namespace velmor
