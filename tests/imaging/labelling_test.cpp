#include "imaging/labelling.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::imaging {
namespace {

TEST(Labelling, HolePixelsAreInsideUnfloodedBackground) {
  const std::vector<std::uint8_t> fg = {0, 1, 1, 1, 0, 1, 1, 1};
  const std::vector<std::uint8_t> in(8, 1);
  const std::vector<std::uint8_t> flooded = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(mark_hole_pixels(in, fg, flooded, 0, 8),
            (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(mark_hole_pixels(in, fg, flooded, 3, 5), (std::vector<std::uint8_t>{0, 1}));
}

TEST(Labelling, BorderTouchFlags) {
  const std::vector<std::uint32_t> labels = {1, 0, 2};
  const std::vector<std::uint8_t> mask = {1, 1, 1};
  EXPECT_EQ(border_touch_flags(labels, mask, 3, 1, 2), (std::vector<bool>{false, true, true}));
  // A blob touches through a neighbour outside the mask as well as through the picture's edge.
  const std::vector<std::uint32_t> grid = {0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> masked(15, 1);
  EXPECT_EQ(border_touch_flags(grid, masked, 5, 3, 2), (std::vector<bool>{false, false, false}));
  masked[2 * 5 + 3] = 0;
  EXPECT_EQ(border_touch_flags(grid, masked, 5, 3, 2), (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace velmor::imaging
