// Pictures the measuring-node tests draw: shapes of known size supersampled onto the pixel grid,
// so that their edges lie between pixels where the geometry says.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "value/picture.hpp"

namespace velmor::nodes {

// A Mono8 picture whose pixel (i, j) is the share of its area for which `inside(x, y)` holds,
// sampled on an n x n grid, blended from `outside` to `fill`.
inline Image drawn_picture(std::uint32_t width, std::uint32_t height, double outside, double fill,
                           const std::function<bool(double, double)>& inside, int n = 8) {
  std::vector<std::uint8_t> bytes(std::size_t{width} * height);
  for (std::uint32_t j = 0; j < height; ++j) {
    for (std::uint32_t i = 0; i < width; ++i) {
      int hits = 0;
      for (int a = 0; a < n; ++a) {
        for (int b = 0; b < n; ++b) {
          if (inside(i + (a + 0.5) / n, j + (b + 0.5) / n)) ++hits;
        }
      }
      const double share = static_cast<double>(hits) / (n * n);
      bytes[std::size_t{j} * width + i] =
          static_cast<std::uint8_t>(std::lround(outside + (fill - outside) * share));
    }
  }
  return Image{
      Frame::create(width, height, FrameFormat::Mono8, std::move(bytes)).value(), {}, {}, {}};
}

// A disc of radius r about (cx, cy).
inline Image drawn_disc(std::uint32_t width, std::uint32_t height, double cx, double cy, double r,
                        double outside, double fill) {
  return drawn_picture(width, height, outside, fill, [=](double x, double y) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
  });
}

// A picture of one grey level.
inline Image uniform_picture(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  return Image{Frame::create(width, height, FrameFormat::Mono8,
                             std::vector<std::uint8_t>(std::size_t{width} * height, level))
                   .value(),
               {},
               {},
               {}};
}

// A picture from its bytes, row by row.
inline Image picture_of(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes,
                        FrameFormat format = FrameFormat::Mono8) {
  return Image{Frame::create(width, height, format, std::move(bytes)).value(), {}, {}, {}};
}

}  // namespace velmor::nodes
