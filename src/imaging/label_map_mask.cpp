#include "imaging/label_map_mask.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/pixel_count.hpp"
#include "value/geometry.hpp"

namespace velmor::imaging {
namespace {

constexpr double kTiny = 1e-12;

// The point through a transform, none when its weight is too small.
std::optional<std::pair<double, double>> apply(const Transform& t, double x, double y) {
  const auto& m = t.m;
  const double w = m[2][0] * x + m[2][1] * y + m[2][2];
  if (std::abs(w) < kTiny) return std::nullopt;
  return std::make_pair((m[0][0] * x + m[0][1] * y + m[0][2]) / w,
                        (m[1][0] * x + m[1][1] * y + m[1][2]) / w);
}

}  // namespace

Image label_map_highlight_mask(const LabelMap& map, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height, 0);
  if (const std::optional<Transform> inverse = transform_inverse(map.transform())) {
    const double mw = map.width();
    const double mh = map.height();
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, {mw, 0.0}, {0.0, mh}, {mw, mh}}) {
      const auto placed = apply(map.transform(), cx, cy);
      const double x = placed ? placed->first : INFINITY;
      const double y = placed ? placed->second : INFINITY;
      min_x = std::min(min_x, x);
      max_x = std::max(max_x, x);
      min_y = std::min(min_y, y);
      max_y = std::max(max_y, y);
    }
    const std::uint32_t x0 = clamp_u32(std::floor(min_x));
    const std::uint32_t y0 = clamp_u32(std::floor(min_y));
    const std::uint32_t x1 = std::min(clamp_u32(std::ceil(max_x)), width);
    const std::uint32_t y1 = std::min(clamp_u32(std::ceil(max_y)), height);
    const std::span<const std::uint16_t> classes = map.indices();
    for (std::uint32_t py = y0; py < y1; ++py) {
      for (std::uint32_t px = x0; px < x1; ++px) {
        const auto cell = apply(*inverse, px + 0.5, py + 0.5);
        if (!cell) continue;
        const auto [u, v] = *cell;
        if (!(u >= 0 && u < mw && v >= 0 && v < mh)) continue;
        const std::size_t at =
            std::size_t(std::floor(v)) * map.width() + std::size_t(std::floor(u));
        if (at < classes.size() && classes[at] != 0) pixels[std::size_t(py) * width + px] = 255;
      }
    }
  }
  Image mask;
  if (Result<Frame> frame = Frame::create(width, height, FrameFormat::Mono8, std::move(pixels));
      frame.ok()) {
    mask.frame = std::move(frame).value();
  }
  return mask;
}

}  // namespace velmor::imaging
