// Region geometry: containment, bounds, pixel rectangles, the pixel walk (checked against a
// brute-force test of every pixel centre), placement on a fixture and picture statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "geometry/region_walk.hpp"

namespace velmor {
namespace {

// The order of the pairs is kept and it matters, since each operation acts on what the ones before
// it left. The pose stays at its default, so the shapes' coordinates are read as picture
// coordinates.
Region of(std::vector<std::pair<ShapeOp, RegionShape>> shapes) {
  Region r;
  r.shapes = std::move(shapes);
  return r;
}

using Pixels = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Drains the iterator until it gives an empty optional, so the vector holds the pixels in the
// order the walk meets them.
Pixels walk(const Region& region, std::uint32_t w, std::uint32_t h) {
  Pixels out;
  RegionPixels pixels = region_pixels(region, w, h);
  while (auto p = region_pixels_next(pixels)) out.push_back(*p);
  EXPECT_FALSE(region_pixels_next(pixels).has_value());  // stays exhausted
  return out;
}

// Every pixel of the picture whose centre the region contains, in walk order.
Pixels brute(const Region& region, std::uint32_t w, std::uint32_t h) {
  Pixels out;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Pixel (x, y) covers x to x + 1 and y to y + 1, so its centre lies half a pixel in. With y
      // in the outer loop the pixels come row by row, and comparing this vector with the walk's
      // checks order as well as membership.
      if (region_contains(region, x + 0.5, y + 0.5)) out.emplace_back(x, y);
    }
  }
  return out;
}

TEST(RegionContains, ShapesAndEdges) {
  // A Rect is centre, width, height and angle in degrees. This one spans x 8 to 12 and y 9 to 11,
  // so the first two points are opposite corners: the edge belongs to the shape.
  const Rect r{{10, 10}, 4, 2, 0};
  EXPECT_TRUE(region_shape_contains(r, 12, 11));
  EXPECT_TRUE(region_shape_contains(r, 8, 9));
  EXPECT_FALSE(region_shape_contains(r, 12.0001, 10));
  // Turned by 90 degrees it spans x 9 to 11 and y 8 to 12. Both points would give the opposite
  // answer on the unturned rectangle.
  const Rect turned{{10, 10}, 4, 2, 90};
  EXPECT_TRUE(region_shape_contains(turned, 10.5, 11.5));
  EXPECT_FALSE(region_shape_contains(turned, 11.5, 10.5));
  // A width of zero leaves a line that still holds its own points, while a negative width holds
  // nothing, not even the centre.
  EXPECT_TRUE(region_shape_contains(Rect{{0, 0}, 0, 2, 0}, 0, 0.5));
  EXPECT_FALSE(region_shape_contains(Rect{{0, 0}, 0, 2, 0}, 0.1, 0.5));
  EXPECT_FALSE(region_shape_contains(Rect{{0, 0}, -2, 2, 0}, 0, 0));

  // The slanted side is x + y = 10, so (6, 6) with a sum of 12 is outside. Two points enclose no
  // area, and even the middle of their segment is not contained.
  const Polygon tri{{{0, 0}, {10, 0}, {0, 10}}};
  EXPECT_TRUE(region_shape_contains(tri, 1, 1));
  EXPECT_FALSE(region_shape_contains(tri, 6, 6));
  EXPECT_FALSE(region_shape_contains(Polygon{{{0, 0}, {10, 10}}}, 5, 5));

  // Outer radii come before inner ones. The angles 0 to 90 cover the side where y is negative, so
  // (7, -1) is in and (7, 1) is out although both are about 7.07 from the centre. Both rims, at 5
  // and at 10, belong to the shape.
  const RingSector quarter{{0, 0}, 10, 10, 5, 5, 0, 90};
  EXPECT_TRUE(region_shape_contains(quarter, 7, -1));
  EXPECT_FALSE(region_shape_contains(quarter, 7, 1));
  EXPECT_TRUE(region_shape_contains(quarter, 5, 0));
  EXPECT_TRUE(region_shape_contains(quarter, 10, 0));
  EXPECT_FALSE(region_shape_contains(quarter, 4.9, 0));
  // Once an inner radius is zero, on one axis or on both, there is no hole and the centre is
  // contained.
  EXPECT_TRUE(region_shape_contains(RingSector{{0, 0}, 10, 10, 0, 0, 0, 360}, 0, 0));
  EXPECT_TRUE(region_shape_contains(RingSector{{0, 0}, 10, 10, 5, 0, 0, 360}, 0, 0));
  EXPECT_FALSE(region_shape_contains(RingSector{{0, 0}, 10, 10, 0, 0, 0, -5}, 5, 0));

  const Rect square{{10, 10}, 10, 10, 0};
  const Rect hole{{10, 10}, 2, 2, 0};
  EXPECT_FALSE(region_contains(of({{ShapeOp::Add, square}, {ShapeOp::Subtract, hole}}), 10, 10));
  EXPECT_TRUE(region_contains(
      of({{ShapeOp::Add, square}, {ShapeOp::Subtract, hole}, {ShapeOp::Add, hole}}), 10, 10));
  // A cut with nothing added before it leaves an empty region, so each query has to report absence
  // and not the box of the shape that was cut.
  const Region only_cut = of({{ShapeOp::Subtract, square}});
  EXPECT_FALSE(region_contains(only_cut, 10, 10));
  EXPECT_FALSE(region_bounds(only_cut) || region_pixel_rect(only_cut) ||
               region_pixel_size(only_cut));
  EXPECT_TRUE(region_shape_boxes(only_cut).empty());
  EXPECT_TRUE(walk(only_cut, 20, 20).empty());
}

TEST(RegionBounds, BoxesAndPixelRects) {
  auto box = region_bounds(region_from_shape(Rect{{10, 10}, 4, 2, 0}));
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (BoundingBox{8, 9, 12, 11}));
  box = region_bounds(region_from_shape(Rect{{10, 10}, 4, 2, 90}));
  // The turned box is compared with a tolerance because the sine and cosine of 90 degrees are not
  // exact in floating point; the unturned one above is compared exactly.
  EXPECT_NEAR(box->min_x, 9, 1e-12);
  EXPECT_NEAR(box->max_y, 12, 1e-12);

  const Region poly = region_from_shape(Polygon{{{10, 5.5}, {20, 6}, {15, 7.2}}});
  // The low ends are rounded down, 5.5 to 5, and the high ends are rounded up and raised by one:
  // 20 gives 21, 7.2 gives 8 and then 9.
  EXPECT_EQ(*region_pixel_rect(poly), (PixelRect{10, 5, 21, 9}));
  // The size comes from the bounds and not from the wider pixel rectangle: 20 - 10 is 10, and 7.2
  // - 5.5 = 1.7 becomes 2.
  EXPECT_EQ(*region_pixel_size(poly), (std::pair<std::int64_t, std::int64_t>{10, 2}));

  // A sector's box is the whole outer ellipse.
  EXPECT_EQ(*region_bounds(region_from_shape(RingSector{{0, 0}, 4, 3, 1, 1, 0, 90})),
            (BoundingBox{-4, -3, 4, 3}));

  // With the last row below, w = x - 4. The rectangle spans x 4 to 6, so its left corners divide
  // by zero and no finite box exists.
  Region squeezed = region_from_shape(Rect{{5, 5}, 2, 2, 0});
  squeezed.pose.m[2] = {1, 0, -4};  // w vanishes at a corner
  EXPECT_FALSE(region_bounds(squeezed).has_value());

  // The limit counts size, not position, and includes 16384 itself: one pixel more on one side is
  // refused even though the other side is only 10.
  EXPECT_TRUE(region_buffer_size(region_from_shape(Rect{{0, 0}, 16384, 10, 0})).ok());
  auto huge = region_buffer_size(region_from_shape(Rect{{0, 0}, 16385, 10, 0}));
  ASSERT_FALSE(huge.ok());
  EXPECT_EQ(huge.error().text(),
            "this region is 16385 x 10 pixels, and a region may be at most 16384 pixels on a side");
}

TEST(RegionWalk, OrderClippingAndRanges) {
  const Region square = region_from_shape(Rect{{5, 5}, 10, 10, 0});
  RegionPixels pixels = region_pixels(square, 20, 20);
  // The range ends at 11 though the last pixel inside is 9, so x1 and y1 bound the search and say
  // nothing about how many pixels come out.
  EXPECT_EQ(pixels.x1(), 11u);
  EXPECT_EQ(pixels.y1(), 11u);
  Pixels all = walk(square, 20, 20);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(all[1], (std::pair<std::uint32_t, std::uint32_t>{1, 0}));
  // Each row holds ten pixels, so index 10 is the first pixel of the second row.
  EXPECT_EQ(all[10], (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
  // The picture is smaller than the square here, and 8 x 6 = 48 pixels are left.
  EXPECT_EQ(walk(square, 8, 6).size(), 48u);

  // It spans x -7 to 3. The start is unsigned, so a negative bound must become 0 before conversion
  // or it would wrap to a huge column.
  const Region left = region_from_shape(Rect{{-2, 5}, 10, 10, 0});
  EXPECT_EQ(region_pixels(left, 100, 50).x0(), 0u);
  EXPECT_EQ(walk(left, 100, 50), brute(left, 100, 50));
  EXPECT_TRUE(walk(region_from_shape(Rect{{500, 5}, 10, 10, 0}), 100, 50).empty());

  // A zero first row sends each point to x = 0, so the pose has no inverse. The corners can still
  // be carried forward, which gives bounds, but no pixel can be brought back to the shape and the
  // walk is empty.
  Region singular = square;
  singular.pose.m[0] = {0, 0, 0};
  EXPECT_TRUE(region_bounds(singular).has_value());
  EXPECT_TRUE(walk(singular, 20, 20).empty());
}

// The span walk must give exactly the pixels a pixel-by-pixel test gives.
TEST(RegionWalk, MatchesBruteForce) {
  // The seed is fixed, so with the same standard library a failing region number names the same
  // region on the next run. The braces also matter: they fix the left-to-right order in which the
  // numbers are drawn.
  std::mt19937 rng(7);
  // Positions reach past the 70 x 60 picture on each side, so many shapes are clipped, and angles
  // beyond a full turn in both directions have to be wrapped.
  std::uniform_real_distribution<double> pos(-5, 75), len(0.5, 50), ang(-400, 400);
  std::vector<Region> regions;
  for (int i = 0; i < 40; ++i) {
    regions.push_back(region_from_shape(Rect{{pos(rng), pos(rng)}, len(rng), len(rng), 0}));
    regions.push_back(region_from_shape(Rect{{pos(rng), pos(rng)}, len(rng), len(rng), ang(rng)}));
    Polygon poly;
    // Gives 3 to 11 corners as i runs: 3 at i = 0, 11 at i = 8, then 3 again.
    const int n = 3 + i % 9;
    for (int k = 0; k < n; ++k) poly.points.push_back({pos(rng), pos(rng)});  // self-crossing too
    regions.push_back(region_from_shape(poly));
    // The inner radii are drawn independently of the outer ones and can be larger, and the last
    // angle is often negative, so sectors that hold nothing are among the cases.
    regions.push_back(region_from_shape(RingSector{
        {pos(rng), pos(rng)}, len(rng), len(rng), len(rng) / 3, len(rng) / 3, ang(rng), ang(rng)}));
  }
  // Exact pixel-edge cases: half-integer centres and bounds on pixel edges.
  regions.push_back(region_from_shape(Rect{{10, 10}, 9, 9, 0}));
  regions.push_back(region_from_shape(Rect{{10.5, 10.5}, 4, 4, 45}));
  regions.push_back(region_from_shape(Polygon{{{2, 2}, {20, 2}, {20, 20}, {2, 20}}}));
  // The first side runs exactly through the pixel centres of row 2, so the walk must settle points
  // on an edge the same way as the inside test does.
  regions.push_back(region_from_shape(Polygon{{{2.5, 2.5}, {20.5, 2.5}, {11.5, 20.5}}}));
  regions.push_back(region_from_shape(RingSector{{30.5, 30.5}, 20, 12, 8, 4, 90, 180}));
  regions.push_back(region_from_shape(RingSector{{30, 30}, 20, 20, 10, 10, 0, 90}));
  // Coordinates so large that an edge's crossing overflows to NaN: it crosses nowhere, in the
  // walk as in the inside test.
  regions.push_back(region_from_shape(Polygon{{{1e308, 0.5}, {-1e308, 10}, {-1e308, 20}}}));
  // Subtract chains.
  const RegionShape outer = Rect{{30, 30}, 50, 40, 10};
  const RegionShape cut = RingSector{{30, 30}, 15, 15, 5, 5, 30, 200};
  const RegionShape patch = Polygon{{{25, 25}, {40, 28}, {30, 40}}};
  regions.push_back(of({{ShapeOp::Add, outer}, {ShapeOp::Subtract, cut}}));
  // Here the cut comes before anything is added, so it removes nothing and the whole outer
  // rectangle remains.
  regions.push_back(of({{ShapeOp::Subtract, cut}, {ShapeOp::Add, outer}}));
  regions.push_back(of({{ShapeOp::Add, outer}, {ShapeOp::Subtract, cut}, {ShapeOp::Add, patch}}));
  // The strip spans x -25 to 45 and y 38 to 42, which covers the second square's full width. Rows
  // 38 to 41 are therefore empty between rows that are not, and the walk must pass over them
  // without ending.
  regions.push_back(of({{ShapeOp::Add, Rect{{10, 10}, 8, 8, 0}},
                        {ShapeOp::Add, Rect{{40, 40}, 8, 8, 0}},
                        {ShapeOp::Subtract, Rect{{10, 40}, 70, 4, 0}}}));
  // A placed region takes the per-pixel path.
  Fixture fixture{30, 20, 33, false, {}};
  regions.push_back(region_place(of({{ShapeOp::Add, outer}, {ShapeOp::Subtract, cut}}), fixture));

  for (std::size_t i = 0; i < regions.size(); ++i) {
    // Regions 0 to 159 come in fours from the loop: i % 4 is 0 for a straight rectangle, 1 for a
    // turned one, 2 for a polygon and 3 for a sector. The handmade cases start at 160.
    EXPECT_EQ(walk(regions[i], 70, 60), brute(regions[i], 70, 60)) << "region " << i;
  }
}

TEST(RegionPlace, CarriesPointsOntoTheFixture) {
  const Region square = region_from_shape(Rect{{10, 0}, 4, 4, 0});
  Fixture f{100, 50, 90, false, {}};
  const Region placed = region_place(square, f);
  // Turning (10, 0) by 90 degrees gives (0, -10), since positive angles turn towards smaller y,
  // and adding the fixture's (100, 50) gives (100, 40).
  const Point p = transform_apply(placed.pose, {10, 0});
  EXPECT_NEAR(p.x, 100, 1e-9);
  EXPECT_NEAR(p.y, 40, 1e-9);
  EXPECT_TRUE(region_contains(placed, 100.5, 40.5));
  // This is where the square's centre would lie if the fixture only shifted it and did not turn
  // it.
  EXPECT_FALSE(region_contains(placed, 110, 50));
  // A parent moves the whole chain.
  Fixture child{10, 0, 0, false, Fixture{100, 50, 90, false, {}}};
  // The child's origin is (10, 0) in its parent, which the parent carries to (100, 40) just as
  // above.
  const Point q = transform_apply(region_place(square, child).pose, {0, 0});
  EXPECT_NEAR(q.x, 100, 1e-9);
  EXPECT_NEAR(q.y, 40, 1e-9);
}

TEST(RegionStats, GreyLevelsAndClippedFractions) {
  std::vector<std::uint8_t> grey(10 * 10, 100);
  grey[0] = 0;
  Frame picture = Frame::create(10, 10, FrameFormat::Mono8, grey).value();
  std::vector<std::uint8_t> rgb(10 * 10 * 3, 50);
  rgb[0] = 0;
  rgb[1] = 255;
  rgb[2] = 30;
  Frame colour = Frame::create(10, 10, FrameFormat::Rgb8, rgb).value();

  // The square covers only pixel (0, 0). Clipped fractions are counted over colour samples, not
  // pixels: of 0, 255 and 30 one is dark and one is bright, hence a third each. A single pixel has
  // no spread and gets no sharpness.
  auto one = region_picture_stats(picture, colour, region_from_shape(Rect{{0.5, 0.5}, 1, 1, 0}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->pixel_count, 1u);
  EXPECT_EQ(one->stddev, 0);
  EXPECT_FALSE(one->sharpness);
  EXPECT_DOUBLE_EQ(one->dark_fraction, 1.0 / 3);
  EXPECT_DOUBLE_EQ(one->bright_fraction, 1.0 / 3);

  // The second picture is 2 x 2 and entirely black, yet the dark fraction below stays 0: its
  // samples are not counted for a 10 x 10 picture.
  Frame other = Frame::create(2, 2, FrameFormat::Mono8, std::vector<std::uint8_t>(4, 0)).value();
  auto whole = region_picture_stats(picture, other, region_from_shape(Rect{{5, 5}, 10, 10, 0}));
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->pixel_count, 100u);
  EXPECT_EQ(whole->min, 0);
  EXPECT_EQ(whole->max, 100);
  // One 0 among ninety-nine 100s gives a mean of 99. The squared differences add up to 99 * 1 + 99
  // * 99 = 9900, and dividing by all 100 pixels gives a variance of 99.
  EXPECT_DOUBLE_EQ(whole->mean, 99);
  EXPECT_NEAR(whole->stddev, std::sqrt(99.0), 1e-9);
  EXPECT_EQ(whole->dark_fraction, 0);
  ASSERT_TRUE(whole->sharpness);
  // Only the 8 x 8 inner pixels have all their neighbours, hence 64. Of these only (1, 1) touches
  // the dark corner, with a difference of 100 across and 100 down; the root of the mean square is
  // then scaled by a quarter.
  EXPECT_EQ(*whole->sharpness, std::sqrt(100.0 * 100.0 * 2 / 64) * 0.25);

  // The square lies wholly outside the 10 x 10 picture, so there are no pixels to describe and the
  // result is empty.
  EXPECT_FALSE(region_picture_stats(picture, picture, region_from_shape(Rect{{50, 50}, 2, 2, 0})));
}

}  // namespace
}  // namespace velmor
