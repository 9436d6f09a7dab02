// Colour pictures made from a grey plane: every imaging operation that takes a shortcut through
// the plane gives exactly what it gives the plain three-channel picture of the same pixels.
#include <gtest/gtest.h>

#include <variant>

#include "imaging/gray.hpp"
#include "imaging/image_correct.hpp"
#include "imaging/overlay_drawing.hpp"
#include "imaging/polar_unwrap.hpp"
#include "imaging/preview_encoding.hpp"

namespace velmor::imaging {
namespace {

struct Pair {
  Image from_grey;
  Image plain;
};

// A 64 x 48 textured picture both ways.
Pair textured() {
  constexpr std::uint32_t w = 64, h = 48;
  std::vector<std::uint8_t> grey(std::size_t{w} * h), rgb;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto g = static_cast<std::uint8_t>((x * 7 + y * 13 + (x ^ y) * 3) % 256);
      grey[std::size_t{y} * w + x] = g;
      rgb.insert(rgb.end(), {g, g, g});
    }
  }
  Pair pair;
  pair.from_grey.frame = Frame::from_grey_as_rgb(w, h, grey).value();
  pair.plain.frame = Frame::create(w, h, FrameFormat::Rgb8, rgb).value();
  return pair;
}

Frame cut(const Image& picture, Interpolation interpolation) {
  return std::get<Image>(
             cut_box(picture, Rect{{30.25, 20.5}, 31.5, 17, 23}, {}, interpolation).value())
      .frame;
}

TEST(GreyBackedFrames, GiveThePlainColourAnswers) {
  const Pair p = textured();
  EXPECT_EQ(gray_of(p.from_grey.frame).pixels, gray_of(p.plain.frame).pixels);
  EXPECT_EQ(grey_frame_of(p.from_grey.frame).data().data(),
            p.from_grey.frame.grey_plane()->data().data());
  EXPECT_EQ(rgb_bytes_of(p.from_grey.frame), rgb_bytes_of(p.plain.frame));

  // Previews whole, box-averaged, triangle-filtered and cut.
  for (const std::uint32_t width : {64u, 32u, 50u, 7u}) {
    SCOPED_TRACE(width);
    EXPECT_EQ(build_preview_image(p.from_grey, width, std::nullopt).value(),
              build_preview_image(p.plain, width, std::nullopt).value());
    const CropRect crop{5, 3, 40, 30};
    EXPECT_EQ(build_preview_image(p.from_grey, width, crop).value(),
              build_preview_image(p.plain, width, crop).value());
  }

  // Resampling: a turned box both ways, a perspective unwarp and a polar strip, each again a
  // colour picture of a grey plane.
  for (const Interpolation interpolation : {Interpolation::nearest, Interpolation::bilinear}) {
    const Frame grey_cut = cut(p.from_grey, interpolation);
    EXPECT_EQ(grey_cut, cut(p.plain, interpolation));
    EXPECT_EQ(grey_cut.pixel_format(), FrameFormat::Rgb8);
    EXPECT_NE(grey_cut.grey_plane(), nullptr);
  }
  Transform perspective;
  perspective.m[2][0] = 0.001;
  perspective.m[0][1] = 0.05;
  EXPECT_EQ(unwarp_picture(p.from_grey, perspective, 0.1, Interpolation::bilinear).value().frame,
            unwarp_picture(p.plain, perspective, 0.1, Interpolation::bilinear).value().frame);
  Region ring;
  ring.shapes.push_back({ShapeOp::Add, RingSector{{32, 24}, 20, 20, 8, 8, 10, 300}});
  const StripPlan plan = plan_strip(ring, 0, StripDirection::clockwise, OuterEdge::top).value();
  const std::optional<Frame> strip = unwrap_strip(p.from_grey.frame, plan, {}).value();
  ASSERT_TRUE(strip);
  EXPECT_EQ(*strip, unwrap_strip(p.plain.frame, plan, {}).value());
  EXPECT_NE(strip->grey_plane(), nullptr);
}

}  // namespace
}  // namespace velmor::imaging
