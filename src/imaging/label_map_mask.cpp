#include "imaging/label_map_mask.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/map_through.hpp"
#include "imaging/pixel_count.hpp"
#include "value/geometry.hpp"

namespace velmor::imaging {
namespace {}  // namespace

Image label_map_highlight_mask(const LabelMap& map, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * height, 0);
  if (const std::optional<Transform> inverse = transform_inverse(map.transform())) {
    const double mw = map.width();
    const double mh = map.height();
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, {mw, 0.0}, {0.0, mh}, {mw, mh}}) {
      const std::optional<Point> placed = map_through(map.transform(), cx, cy);
      const double x = placed ? placed->x : INFINITY;
      const double y = placed ? placed->y : INFINITY;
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
        const std::optional<Point> cell = map_through(*inverse, px + 0.5, py + 0.5);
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

std::vector<ClassPixels> label_map_class_pixels(const LabelMap& map, std::uint32_t width,
                                                std::uint32_t height) {
  std::vector<ClassPixels> classes;
  const std::span<const std::uint16_t> cells = map.indices();
  const Transform& t = map.transform();
  const bool identity = transform_is_identity(t);
  for (std::uint32_t y = 0; y < map.height(); ++y) {
    for (std::uint32_t x = 0; x < map.width(); ++x) {
      const std::uint16_t index = cells[std::uint64_t{y} * map.width() + x];
      if (index == 0) continue;
      if (index >= classes.size()) classes.resize(std::size_t{index} + 1);
      ClassPixels& c = classes[index];
      c.min_x = std::min(c.min_x, x);
      c.min_y = std::min(c.min_y, y);
      c.max_x = std::max(c.max_x, x);
      c.max_y = std::max(c.max_y, y);
      std::uint64_t px = x;
      std::uint64_t py = y;
      if (!identity) {
        const std::optional<Point> at = map_through(t, x + 0.5, y + 0.5);
        if (!at) continue;
        const double fx = at->x;
        const double fy = at->y;
        if (!(fx >= 0 && fy >= 0)) continue;
        constexpr double kCap = 4294967295.0;
        px = static_cast<std::uint64_t>(std::min(std::floor(fx), kCap));
        py = static_cast<std::uint64_t>(std::min(std::floor(fy), kCap));
      }
      if (px >= width || py >= height) continue;
      c.pixels.push_back(py * width + px);
    }
  }
  return classes;
}

}  // namespace velmor::imaging
