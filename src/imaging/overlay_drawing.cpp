/*
 * Copies a frame out as packed RGB bytes and paints marks onto such bytes. A region's outline
 * takes two steps: region_mask_through turns the region into one byte per pixel, then
 * paint_mask_outline colours the edge of that mask. Both painters write through paint_at, which
 * drops points off the picture, so marks may hang over the border.
 */
#include "imaging/overlay_drawing.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/region_geometry.hpp"
#include "imaging/map_through.hpp"

namespace velmor::imaging {
namespace {

void paint_at(std::span<std::uint8_t> rgb, std::uint32_t w, std::uint32_t h, std::int64_t x,
              std::int64_t y, const OverlayColour& colour) {
  // Coordinates are signed so that a point left of or above the picture is dropped here, before
  // the casts below could turn it into a huge offset.
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  std::uint8_t* px =
      rgb.data() + (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3;
  px[0] = colour[0], px[1] = colour[1], px[2] = colour[2];
}

}  // namespace

std::vector<std::uint8_t> rgb_bytes_of(const Frame& frame) {
  const std::size_t n = std::size_t{frame.width()} * frame.height();
  std::vector<std::uint8_t> out(n * 3);
  // A grey plane is spread straight into the copy, so a frame made from grey never makes its own
  // three channels for it.
  if (const Frame* plane = frame.grey_plane()) {
    const auto grey = plane->data();
    for (std::size_t i = 0; i < n; ++i) out[i * 3] = out[i * 3 + 1] = out[i * 3 + 2] = grey[i];
  } else {
    const auto data = frame.data();
    std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(out.size()), out.begin());
  }
  return out;
}

std::vector<std::uint8_t> region_mask_through(const Region& region, const Transform& to_region,
                                              std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> inside(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Each pixel is tested at its centre, (0.5, 0.5) for the first; a centre with no mapped
      // point counts as outside.
      const std::optional<Point> c = map_through(to_region, x + 0.5, y + 0.5);
      inside[std::size_t{y} * width + x] = c && region_contains(region, c->x, c->y);
    }
  }
  return inside;
}

void paint_mask_outline(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                        std::span<const std::uint8_t> mask, const OverlayColour& colour) {
  const auto in = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < width && y < height &&
           mask[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] != 0;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      if (!in(x, y)) continue;
      const std::int64_t xi = x, yi = y;
      // Beyond the picture counts as outside, so a mask filling a 3x3 picture has its 8 border
      // pixels painted and its centre left alone.
      if (!in(xi - 1, yi) || !in(xi + 1, yi) || !in(xi, yi - 1) || !in(xi, yi + 1)) {
        paint_at(rgb, width, height, x, y, colour);
      }
    }
  }
}

void paint_cross(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                 std::int64_t x, std::int64_t y, int arm, const OverlayColour& colour) {
  // An arm of 2 spans five pixels each way, sharing the centre; a negative arm paints nothing.
  for (int d = -arm; d <= arm; ++d) {
    paint_at(rgb, width, height, x + d, y, colour);
    paint_at(rgb, width, height, x, y + d, colour);
  }
}

}  // namespace velmor::imaging
