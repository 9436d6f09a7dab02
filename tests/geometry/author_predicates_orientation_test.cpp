// The model check behind `model_flaws`: too small or flat, edges all one way, and a look that
// repeats when turned; and the correlation it is built on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "geometry/pattern_orientation.hpp"

namespace velmor {
namespace {

// Builds a one-channel picture by calling `gray(x, y)` row by row, left to right, the order in
// which the frame's bytes lie.
Frame picture(std::uint32_t w, std::uint32_t h, std::function<std::uint8_t(int, int)> gray) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x)
      data.push_back(gray(static_cast<int>(x), static_cast<int>(y)));
  }
  return Frame::create(w, h, FrameFormat::Mono8, std::move(data)).value();
}

// Keeps only the kinds, for checks where the wording of the message does not matter.
std::vector<std::string> kinds(const std::vector<ModelFlaw>& flaws) {
  std::vector<std::string> out;
  for (const ModelFlaw& f : flaws) out.push_back(f.kind);
  return out;
}

// The rim counts as inside: a pixel exactly `r` from the centre is bright.
std::uint8_t disc(int x, int y, double cx, double cy, double r) {
  return std::hypot(x - cx, y - cy) <= r ? 220 : 30;
}

const char* kCircle =
    "is very nearly rotationally symmetric at every angle — a model that is only a circle — so "
    "the angle it reports is whichever one the search happened to try first";

TEST(ModelOrientation, FlatAndSmallPictures) {
  // The width of 2 is what makes this too small. It must give this one flaw and no second one
  // about missing edges, although the picture is flat as well.
  EXPECT_EQ(model_orientation_check(picture(2, 5, [](int, int) { return 9; })),
            (std::vector<ModelFlaw>{
                {"featureless", "is 2x5 px, which is too small to correlate against anything"}}));
  EXPECT_EQ(model_orientation_check(picture(12, 9, [](int, int) { return 128; })),
            (std::vector<ModelFlaw>{
                {"featureless",
                 "has almost no edge content (0.0% of it), so correlation has nothing to lock "
                 "onto and will score high on any similarly flat area"}}));
  // The same flat grey written as colour.
  auto rgb = Frame::create(5, 5, FrameFormat::Rgb8, std::vector<std::uint8_t>(75, 77)).value();
  // 5 x 5 pixels of three channels take the 75 bytes given above.
  EXPECT_EQ(kinds(model_orientation_check(rgb)), std::vector<std::string>{"featureless"});
}

TEST(ModelOrientation, Stripes) {
  const std::string tail =
      " deg), so its position *along* those lines is not determined and a match may land "
      "anywhere on them";
  // Bands of 4 rows repeat every 8, so 24 rows hold three full periods. Only the first flaw is
  // compared here, which leaves room for others after it.
  auto horizontal =
      model_orientation_check(picture(24, 24, [](int, int y) { return (y / 4) % 2 ? 200 : 20; }));
  ASSERT_FALSE(horizontal.empty());
  EXPECT_EQ(horizontal[0],
            (ModelFlaw{"parallel_lines",
                       "is composed almost entirely of edges at one orientation (100% of its edge "
                       "energy within 15 deg of 105" +
                           tail}));
  auto vertical =
      model_orientation_check(picture(24, 24, [](int x, int) { return (x / 4) % 2 ? 200 : 20; }));
  ASSERT_FALSE(vertical.empty());
  EXPECT_EQ(vertical[0].kind, "parallel_lines");
  // The angle is the middle of a 30-degree window, not the exact direction of the edges. The
  // window around 175 runs from 160 to 190 and so holds 180, the direction across vertical
  // stripes; the one around 105 above runs from 90 to 120 and holds 90, across horizontal ones.
  EXPECT_NE(vertical[0].message.find("within 15 deg of 175 deg"), std::string::npos)
      << vertical[0].message;
}

TEST(ModelOrientation, Symmetry) {
  // The middle of 31 pixels is index 15, so the disc is centred exactly and turning the picture
  // does not shift it. In the 62-pixel width below the middle is 30.5 for the same reason.
  EXPECT_EQ(
      model_orientation_check(picture(31, 31, [](int x, int y) { return disc(x, y, 15, 15, 9); })),
      (std::vector<ModelFlaw>{{"symmetric", kCircle}}));
  // Twice as wide as high: 90 degrees is not tried, and the other three still match.
  EXPECT_EQ(model_orientation_check(
                picture(62, 31, [](int x, int y) { return disc(x, y, 30.5, 15, 9); })),
            (std::vector<ModelFlaw>{{"symmetric", kCircle}}));
  // Two blocks in opposite corners look the same only when turned half way.
  auto corners = model_orientation_check(picture(40, 20, [](int x, int y) {
    // Turning by 180 degrees sends x to 39 - x and y to 19 - y. Columns 3 to 12 become 27 to 36
    // and rows 3 to 8 become 11 to 16, which is exactly the other block.
    return (x >= 3 && x < 13 && y >= 3 && y < 9) || (x >= 27 && x < 37 && y >= 11 && y < 17) ? 230
                                                                                             : 25;
  }));
  EXPECT_EQ(corners,
            (std::vector<ModelFlaw>{
                {"symmetric",
                 "matches itself rotated by 180 deg, so an occurrence may be reported at the "
                 "wrong angle and any fixture hung off it will be rotated with it"}}));
}

TEST(ModelOrientation, Correlation) {
  // The lists may differ in length: only the first three pairs count, so the 100 is left out.
  EXPECT_DOUBLE_EQ(correlation({1, 2, 3}, {2, 4, 6, 100}), 1.0);
  EXPECT_DOUBLE_EQ(correlation({1, 2, 3}, {3, 2, 1}), -1.0);
  // A list without variation has no defined correlation, as the division would be 0 by 0. The
  // result is 0, not NaN, and the same holds for empty lists.
  EXPECT_EQ(correlation({1, 1, 1}, {1, 2, 3}), 0.0);
  EXPECT_EQ(correlation({}, {}), 0.0);
}

}  // namespace
}  // namespace velmor
