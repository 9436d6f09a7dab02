// The small kernels the blob and overlay nodes hand their pixels to: grey of RGB rows, level
// counts and lookups under a mask, and drawing a region's outline and a cross on RGB bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "imaging/gray.hpp"
#include "imaging/overlay_drawing.hpp"
#include "imaging/threshold.hpp"

namespace velmor::imaging {
namespace {

// Rows longer than the kernel's working chunk, and shorter, give each triple's own grey.
TEST(GreyOfRgbRow, EveryTripleAcrossChunkEnds) {
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{700}}) {
    std::vector<std::uint8_t> rgb(n * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 97 + 13);
    std::vector<std::uint32_t> out(n, 9999);
    gray_of_rgb_row(rgb.data(), n, out.data());
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(out[i], gray_of_rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) << n << " " << i;
    }
  }
}

TEST(MaskedLevels, CountsAndLooksUpOnlyUnderTheMask) {
  const std::vector<std::uint8_t> mask = {1, 0, 1, 1, 0};
  const std::vector<std::uint32_t> levels = {3, 3, 300, 255, 7};
  std::array<std::uint64_t, 256> histogram{};
  count_masked_levels(histogram, mask.data(), levels.data(), levels.size());
  EXPECT_EQ(histogram[3], 1u);
  EXPECT_EQ(histogram[255], 2u);  // 300 counts at the top level
  EXPECT_EQ(histogram[7], 0u);

  std::vector<std::uint8_t> table(301, 0);
  table[3] = table[7] = table[300] = 1;
  std::vector<std::uint8_t> bin(levels.size(), 5);
  masked_level_lookup(bin.data(), mask.data(), levels.data(), table.data(), levels.size());
  EXPECT_EQ(bin, (std::vector<std::uint8_t>{1, 0, 1, 0, 0}));
}

// A 3x3 square in a 5x4 picture: its eight border pixels take the colour, its centre and the
// outside keep theirs; a square at the picture's edge is outlined there too.
TEST(OverlayDrawing, OutlinesTheMaskedAreaAndDrawsACross) {
  constexpr std::uint32_t w = 5, h = 4;
  const Region square = region_from_shape(Rect{Point{2.5, 2.5}, 3, 3, 0.0});
  const std::vector<std::uint8_t> mask = region_mask_through(square, Transform{}, w, h);
  EXPECT_EQ(mask, (std::vector<std::uint8_t>{0, 0, 0, 0, 0,  //
                                             0, 1, 1, 1, 0,  //
                                             0, 1, 1, 1, 0,  //
                                             0, 1, 1, 1, 0}));
  const Frame grey =
      Frame::create(w, h, FrameFormat::Mono8, std::vector<std::uint8_t>(std::size_t{w} * h, 40))
          .value();
  std::vector<std::uint8_t> rgb = rgb_bytes_of(grey);
  ASSERT_EQ(rgb.size(), std::size_t{w} * h * 3);
  constexpr std::uint8_t kMark[3] = {1, 2, 3};
  paint_mask_outline(rgb, w, h, mask, kMark);
  const auto marked = [&](std::uint32_t x, std::uint32_t y) {
    return rgb[(std::size_t{y} * w + x) * 3 + 2] == 3;
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool inside = mask[std::size_t{y} * w + x] != 0;
      EXPECT_EQ(marked(x, y), inside && !(x == 2 && y == 2)) << x << "," << y;
    }
  }
  std::vector<std::uint8_t> crossed = rgb_bytes_of(grey);
  paint_cross(crossed, w, h, 0, 0, 2, kMark);  // half of it lies off the picture
  int painted = 0;
  for (std::size_t i = 0; i < crossed.size(); i += 3) painted += crossed[i] == 1 ? 1 : 0;
  EXPECT_EQ(painted, 5);  // (0,0), (1,0), (2,0), (0,1), (0,2)
}

}  // namespace
}  // namespace velmor::imaging
