#include "nodes/measure/neighbourhood.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace velmor::nodes::intensity_check {
namespace {

// A 4 x 4 grey picture whose pixel (x, y) is 10 y + x + 1.
Frame ramp() {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bytes.push_back(static_cast<std::uint8_t>(10 * y + x + 1));
  return Frame::create(4, 4, FrameFormat::Mono8, bytes).value();
}

TEST(Neighbourhood, OffThePictureAndOutsideTheRegion) {
  const Frame picture = ramp();
  // Columns 0 to 2 of every row: column 3 is in the picture but outside the region.
  Region region;
  region.shapes.push_back({ShapeOp::Add, Rect{{1.5, 2.0}, 2.5, 3.5, 0.0}});
  using V = std::array<double, 9>;
  struct Case {
    std::uint32_t x, y;
    FilterOverscan mode;
    V want;
  };
  const Case cases[] = {
      // The top-left corner: five neighbours off the picture.
      {0, 0, FilterOverscan::enable, {0, 0, 0, 0, 1, 2, 0, 11, 12}},
      {0, 0, FilterOverscan::replicate, {1, 1, 1, 1, 1, 2, 1, 11, 12}},
      {0, 0, FilterOverscan::clear, {0, 0, 0, 0, 1, 2, 0, 11, 12}},
      // Beside the region's right edge: column 3 is real but outside.
      {2, 1, FilterOverscan::enable, {2, 3, 4, 12, 13, 14, 22, 23, 24}},
      {2, 1, FilterOverscan::replicate, {2, 3, 13, 12, 13, 13, 22, 23, 13}},
      {2, 1, FilterOverscan::clear, {2, 3, 0, 12, 13, 0, 22, 23, 0}},
      // The bottom-right corner, outside the region itself.
      {3, 3, FilterOverscan::enable, {23, 24, 0, 33, 34, 0, 0, 0, 0}},
      {3, 3, FilterOverscan::replicate, {23, 34, 34, 33, 34, 34, 34, 34, 34}},
  };
  for (const Case& c : cases) {
    const double centre = 10.0 * c.y + c.x + 1;
    const NeighbourhoodRequest request{c.x, c.y, &region, c.mode, ColourBand::mono, centre};
    EXPECT_EQ(read_neighbourhood(picture, request), c.want)
        << c.x << "," << c.y << " mode " << static_cast<int>(c.mode);
  }
}

TEST(Neighbourhood, BandValues) {
  const Frame colour = Frame::create(1, 1, FrameFormat::Rgb8, {10, 200, 30}).value();
  EXPECT_EQ(intensity_band_value(colour, ColourBand::r, 0, 0), 10);
  EXPECT_EQ(intensity_band_value(colour, ColourBand::g, 0, 0), 200);
  EXPECT_EQ(intensity_band_value(colour, ColourBand::b, 0, 0), 30);
  EXPECT_EQ(intensity_band_value(colour, ColourBand::mono, 0, 0), 123);  // 123810 / 1000
  const Frame grey = Frame::create(1, 1, FrameFormat::Mono8, {77}).value();
  EXPECT_EQ(intensity_band_value(grey, ColourBand::g, 0, 0), 77);
}

}  // namespace
}  // namespace velmor::nodes::intensity_check
