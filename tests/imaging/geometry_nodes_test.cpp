// polar_unwrap and image_correct: configuration refusals, strip and box sizes, orientation, the
// off-picture answers and the output bound.
#include <gtest/gtest.h>

#include "imaging/image_correct.hpp"
#include "imaging/polar_unwrap.hpp"

namespace velmor::imaging {
namespace {

// A circular ring sector: each radius is given twice because `RingSector` takes separate radii for
// its two axes.
Region ring(double outer, double inner, double start, double sweep, Point c = {100, 100}) {
  Region r;
  r.shapes.push_back({ShapeOp::Add, RingSector{c, outer, outer, inner, inner, start, sweep}});
  return r;
}

TEST(PolarUnwrap, SizesTheStripFromTheRingAndRefusesBadRings) {
  // Width 0 takes the length of the ring's middle circle: radius (60 + 40) / 2 = 50 gives 2 x pi x
  // 50 = 314 columns. The rows are the thickness, 60 - 40 = 20.
  const auto plan = plan_strip(ring(60, 40, 0, 360), 0, StripDirection::clockwise, OuterEdge::top);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ(plan.value().columns, 314u);
  EXPECT_EQ(plan.value().rows, 20u);
  EXPECT_EQ(plan_strip(ring(60, 40, 0, 400), 0, {}, {}).value().ring.sweep, 360);
  EXPECT_TRUE(plan_strip(ring(60, 40, 0, 90), 16384, {}, {}).ok());
  // Each case is refused with its full message. A sweep of -10 is reported as 0, so negative
  // sweeps are clamped just as 400 is cut to 360. A lone subtracted shape does not count as a ring
  // even though the region holds one shape. In the last case the middle radius 15005 gives 94279
  // columns.
  const struct {
    Region r;
    std::int64_t width;
    const char* message;
  } cases[] = {
      {ring(60, 40, 0, -10), 0,
       "the ring sector sweeps 0 degrees: give it a sweep, up to 360 for a full ring"},
      {ring(60, 40, 0, 90), -1,
       "width is 0 for the ring's own length, or a number of pixels up to 16384; -1 is not"},
      {ring(60, 59.5, 0, 90), 0,
       "the ring is 0.5 px thick, so there is no strip to unwrap: make its inner edge smaller than "
       "its outer edge by a pixel or more"},
      {Region{{{ShapeOp::Subtract, RingSector{{0, 0}, 5, 5, 1, 1, 0, 90}}}, {}, {}, {}}, 0,
       "the region is 1 shapes, and a strip is unwrapped from one ring. Draw a single ring sector "
       "or arc."},
      {Region{{{ShapeOp::Add, Rect{{5, 5}, 4, 4, 0}}}, {}, {}, {}}, 0,
       "the region is not a ring: draw a ring sector or an arc"},
      {ring(30000, 10, 0, 360), 0,
       "the strip would be 94279 x 29990 px, more than 16384 each way: draw a smaller ring or set "
       "a width"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_strip(c.r, c.width, {}, {}).error().text(), c.message);
}

// Each pixel's level is its own x, so a test can read off where a sample was taken. Levels wrap at
// 256, which the widths used here, up to 200, stay below.
Frame gradient(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) px[std::size_t{y} * w + x] = static_cast<std::uint8_t>(x);
  return Frame::create(w, h, FrameFormat::Mono8, std::move(px)).value();
}

TEST(PolarUnwrap, OuterEdgeOnTopAndOffPictureGivesNoStrip) {
  // A quarter ring round (100, 100) from 0 degrees, counter-clockwise: the first column looks
  // along +x, where the gradient's level equals x.
  const Frame picture = gradient(200, 200);
  const auto plan =
      plan_strip(ring(60, 40, 0, 90), 0, StripDirection::counter_clockwise, OuterEdge::top).value();
  const auto strip = unwrap_strip(picture, plan, {}).value();
  ASSERT_TRUE(strip);
  // Rows are sampled half a pixel inside the edges: radius 59.5 lands near x = 159.5 and radius
  // 40.5 near x = 140.5, within the tolerance of 1.
  EXPECT_NEAR(strip->data()[0], 159, 1);  // row 0 just inside the outer edge
  EXPECT_NEAR(strip->data()[(plan.rows - 1) * plan.columns], 140, 1);  // last row by the inner edge
  // Touching the right edge exactly is allowed; a sample beyond it is not.
  EXPECT_TRUE(
      unwrap_strip(gradient(160, 200), plan_strip(ring(60, 40, -1, 2), 1, {}, {}).value(), {})
          .value());
  // The ring reaches x = 160, beyond this 150 px wide picture. That is a successful call holding
  // an empty optional, not an error, so `value()` is still valid.
  EXPECT_FALSE(unwrap_strip(gradient(150, 200), plan, {}).value());
}

TEST(ImageCorrect, CutsATurnedBoxAndAnswersNoneWhollyOff) {
  Image picture;
  picture.frame = gradient(200, 100);
  const Image cut = std::get<Image>(
      cut_box(picture, Rect{{50.5, 50}, 100.4, 49.6, 0}, {}, Interpolation::nearest).value());
  // Both sides in one number: 100.4 x 49.6 rounds to 100 x 50, packed as 100 * 1000 + 50.
  EXPECT_EQ(cut.frame.width() * 1000 + cut.frame.height(), 100050u);
  // The cut's origin maps to the box's true left edge, 50.5 - 100.4 / 2 = 0.3, and not to one
  // worked out from the rounded width.
  EXPECT_EQ(transform_apply(cut.transform, Point{0, 0}).x, 50.5 - 50.2);
  // Turned by 90 degrees, the box's own width runs down the picture.
  const Image turned = std::get<Image>(
      cut_box(picture, Rect{{100, 50}, 40, 10, 90}, {}, Interpolation::bilinear).value());
  EXPECT_EQ(turned.frame.width(), 40u);
  // Both ends of the cut's first row come from the same picture column, so in this gradient they
  // have the same level.
  EXPECT_EQ(turned.frame.data()[0], turned.frame.data()[39]);
  const auto off =
      cut_box(picture, Rect{{500, 50}, 10, 10, 0}, {}, Interpolation::bilinear).value();
  ASSERT_TRUE(std::holds_alternative<BoxOffPicture>(off));
  EXPECT_EQ(std::get<BoxOffPicture>(off).sentence,
            "the 10 x 10 window at (500.0, 50.0) is entirely off the 200 x 100 picture, so nothing "
            "in it was seen");
  EXPECT_FALSE(cut_box(picture, Rect{{0, 0}, 20000, 10, 0}, {}, Interpolation::bilinear).ok());
  // Half off: the unseen half is black.
  const Image half = std::get<Image>(
      cut_box(picture, Rect{{0, 50}, 20, 2, 0}, {}, Interpolation::nearest).value());
  // The box spans x from -10 to 10. Column 0 samples x = -9.5, off the picture, while column 15
  // samples x = 5.5, inside pixel 5.
  EXPECT_EQ(half.frame.data()[0], 0);
  EXPECT_EQ(half.frame.data()[15], 5);
}

TEST(ImageCorrect, UnwarpRefusesCornersAtInfinityAndHugeResults) {
  Image picture;
  picture.frame = gradient(200, 100);
  Transform horizon;
  // The divisor is w = 1 - x / 200, which reaches zero at x = 200.
  horizon.m[2][0] = -1.0 / 200;  // the right edge lands on the horizon
  EXPECT_EQ(unwarp_picture(picture, horizon, 0.1, Interpolation::bilinear)
                .error()
                .text()
                .rfind("this calibration's perspective sends a corner of the frame to infinity", 0),
            0u);
  Transform huge;
  // Stretching x by 100 turns the 200 px width into 20000 while the height stays 100.
  huge.m[0][0] = 100;
  EXPECT_EQ(unwarp_picture(picture, huge, 0.1, Interpolation::bilinear).error().text(),
            "straightening this frame would produce a 20000 x 100 image, which is not a picture of "
            "anything. The perspective in the calibration does not describe the camera that took "
            "this frame.");
  const auto same = unwarp_picture(picture, Transform{}, 0.1, Interpolation::nearest).value();
  EXPECT_EQ(same.frame, picture.frame);
  EXPECT_EQ(same.mm_per_px, 0.1);
}

}  // namespace
}  // namespace velmor::imaging
