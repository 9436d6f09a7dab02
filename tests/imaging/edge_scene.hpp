// Pictures and calls shared by the edge point tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "imaging/edge_extract.hpp"

namespace velmor::imaging::edge_extract_test {

inline constexpr double kDegreesPerRadian = 57.29577951308232;

// Calls grey row by row with x running fastest, an order that scene relies on for repeatable
// noise. The cast keeps only the low eight bits, so grey must return 0 to 255; 256 would become 0.
inline Frame mono(std::uint32_t w, std::uint32_t h, const std::function<int(int, int)>& grey) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      bytes.push_back(static_cast<std::uint8_t>(grey(static_cast<int>(x), static_cast<int>(y))));
  return *Frame::create(w, h, FrameFormat::Mono8, std::move(bytes));
}

// Takes two opposite corners, the smaller first: (0, 0, 10, 6) becomes centre (5, 3) and size 10 x
// 6.
inline Region rect_region(double x0, double y0, double x1, double y1) {
  return region_from_shape(Rect{{(x0 + x1) / 2, (y0 + y1) / 2}, x1 - x0, y1 - y0, 0});
}

inline Region whole(const Frame& f) {
  return rect_region(0, 0, f.width(), f.height());
}

// A failed extraction is recorded and gives an empty list, so the calling test runs on.
inline std::vector<EdgePoint> extract(const Frame& f, const Region& region, EdgeParams params = {},
                                      EdgeReference reference = {}) {
  auto points = extract_edge_points(f, region, params, reference);
  EXPECT_TRUE(points.ok());
  return points.ok() ? *points : std::vector<EdgePoint>{};
}

// A picture with edges of every direction and strength.
inline Frame scene(std::uint32_t w, std::uint32_t h, unsigned seed) {
  std::mt19937 random(seed);
  // Noise of at most 6 keeps every grey within a byte: from 40 - 6 = 34 up to 40 + 120 + 60 + 25 +
  // 6 = 251.
  std::uniform_int_distribution<int> noise(-6, 6);
  return mono(w, h, [&](int x, int y) {
    double v = 40;
    if (std::hypot(x - 0.3 * w, y - 0.4 * h) < 0.2 * h) v += 120;
    if (x + 2 * y > static_cast<int>(w)) v += 60;
    if ((x / 7 + y / 5) % 3 == 0) v += 25;
    return static_cast<int>(v) + noise(random);
  });
}

}  // namespace velmor::imaging::edge_extract_test
