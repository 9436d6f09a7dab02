// Reducing a picture with the triangle filter: levels kept where the picture is even, a ramp
// kept a ramp, and the same bytes whatever the number of threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/parallel_rows.hpp"
#include "imaging/triangle_resize.hpp"

namespace velmor::imaging {
namespace {

TEST(TriangleResize, KeepsLevelsAndRampsOnAnyThreadCount) {
  // Three channels: an even 77, a ramp along x, and a ramp along y.
  const std::uint32_t w = 600;
  const std::uint32_t h = 400;
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      pixels.insert(pixels.end(),
                    {77, std::uint8_t(x * 255 / (w - 1)), std::uint8_t(y * 255 / (h - 1))});
    }
  }
  std::vector<std::uint8_t> first;
  for (const std::uint32_t threads : {1u, 4u, 9u}) {
    const ThreadCountOverride held(threads);
    const std::vector<std::uint8_t> out = resize_triangle(pixels, w, h, 3, 150, 100);
    ASSERT_EQ(out.size(), 150u * 100 * 3);
    if (first.empty()) first = out;
    EXPECT_EQ(out, first) << threads << " threads";
  }
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 150; ++x) {
      const std::uint8_t* p = &first[(y * 150 + x) * 3];
      EXPECT_EQ(p[0], 77);
      // Away from the edges a new pixel is the level at its centre, (4x + 1.5) on the old axis.
      if (x >= 2 && x < 148) {
        EXPECT_NEAR(p[1], (4 * x + 1.5) * 255 / (w - 1), 1.0) << x;
      }
      if (y >= 2 && y < 98) {
        EXPECT_NEAR(p[2], (4 * y + 1.5) * 255 / (h - 1), 1.0) << y;
      }
    }
  }
}

}  // namespace
}  // namespace velmor::imaging
