#include "nodes/band_select.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace velmor::nodes {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A point on the circle of `radius` round (cx, cy) at `at` degrees (y down), its gradient
// `turn` degrees off the outward radius.
imaging::EdgePoint on_rim(double cx, double cy, double radius, double at, double turn = 0) {
  const double a = at * kPi / 180;
  // Outward in picture coordinates is (cos a, sin a); as a direction with y up that is -at.
  return {cx + radius * std::cos(a), cy + radius * std::sin(a), -at + turn, 10};
}

std::vector<std::size_t> split(const std::vector<imaging::EdgePoint>& points,
                               imaging::Polarity polarity) {
  return split_band_by_polarity(points, 0, 0, 10, 2, polarity);
}

TEST(BandSelect, WhichPointsBelongToTheCircle) {
  struct Case {
    const char* name;
    std::vector<imaging::EdgePoint> points;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {"the centre itself never", {{0, 0, 0, 10}}, {}},
      {"exactly band off the radius", {{12, 0, 0, 10}, {8, 0, 0, 10}}, {0, 1}},
      {"beyond the band", {{12.0001, 0, 0, 10}, {7.9999, 0, 0, 10}}, {}},
      {"30 degrees off the radius", {on_rim(0, 0, 10, 0, 30), on_rim(0, 0, 10, 90, -30)}, {0, 1}},
      {"31 degrees off the radius", {on_rim(0, 0, 10, 0, 31), on_rim(0, 0, 10, 90, -31)}, {}},
      {"not a number", {{std::nan(""), 0, 0, 10}, {10, 0, std::nan(""), 10}}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(split(c.points, imaging::Polarity::dark_to_light), c.want) << c.name;

  // Inward gradients (light inside) belong to light_to_dark only.
  const std::vector<imaging::EdgePoint> inward = {on_rim(0, 0, 10, 45, 180),
                                                  on_rim(0, 0, 10, 0, 0)};
  EXPECT_EQ(split(inward, imaging::Polarity::light_to_dark), std::vector<std::size_t>{0});
  EXPECT_EQ(split(inward, imaging::Polarity::dark_to_light), std::vector<std::size_t>{1});
}

TEST(BandSelect, EitherTakesTheLargerGroup) {
  std::vector<imaging::EdgePoint> points;
  std::vector<std::size_t> outward, inward;
  for (int i = 0; i < 21; ++i) {
    const bool in = i % 2 == 1 || i == 20;
    (in ? inward : outward).push_back(points.size());
    points.push_back(on_rim(0, 0, 10, i * 17.0, in ? 180 : 0));
  }
  ASSERT_EQ(outward.size(), 10u);
  ASSERT_EQ(inward.size(), 11u);
  EXPECT_EQ(split(points, imaging::Polarity::either), inward);
  points.pop_back();  // 10 and 10: the outward group
  inward.pop_back();
  EXPECT_EQ(split(points, imaging::Polarity::either), outward);
  EXPECT_EQ(split(points, imaging::Polarity::light_to_dark), inward);
}

TEST(BandSelect, GridBuildsCellsOf16Pixels) {
  const std::vector<imaging::EdgePoint> points = {
      {5, 7, 0, 1}, {20.9, 7, 0, 1}, {21, 40, 0, 1}, {std::nan(""), 3, 0, 1}, {5, 7, 0, 1}};
  const PointGrid grid = build_point_grid(points);
  EXPECT_EQ(grid.origin_x, 5);
  EXPECT_EQ(grid.origin_y, 7);
  EXPECT_EQ(grid.columns, 2u);  // floor(16 / 16) + 1
  EXPECT_EQ(grid.rows, 3u);     // floor(33 / 16) + 1
  ASSERT_EQ(grid.cells.size(), 6u);
  EXPECT_EQ(grid.cells[0], (std::vector<std::size_t>{0, 1, 4}));
  EXPECT_EQ(grid.cells[5], (std::vector<std::size_t>{2}));
  EXPECT_EQ(build_point_grid({}).columns, 0u);
  // Points too far apart for a grid of sensible size give none.
  EXPECT_EQ(
      build_point_grid(std::vector<imaging::EdgePoint>{{0, 0, 0, 1}, {1e300, 1e300, 0, 1}}).columns,
      0u);
}

TEST(BandSelect, GridSelectionEqualsTheFullScan) {
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> unit(0, 1);
  const double inf = std::numeric_limits<double>::infinity();
  for (int cloud = 0; cloud < 4; ++cloud) {
    // Rims of a few circles, with noise and stray points, in a 300 x 200 picture.
    std::vector<imaging::EdgePoint> points;
    for (int c = 0; c < 6; ++c) {
      const double cx = 300 * unit(random), cy = 200 * unit(random), r = 5 + 60 * unit(random);
      for (int i = 0; i < 150; ++i) {
        imaging::EdgePoint p = on_rim(cx, cy, r + 3 * (unit(random) - 0.5), 360 * unit(random),
                                      unit(random) < 0.3 ? 180 : 50 * (unit(random) - 0.5));
        points.push_back(p);
      }
    }
    for (int i = 0; i < 300; ++i)
      points.push_back({300 * unit(random), 200 * unit(random), 360 * unit(random) - 180, 1});
    const PointGrid grid = build_point_grid(points);
    ASSERT_GT(grid.columns, 0u);
    for (int trial = 0; trial < 120; ++trial) {
      // Centres inside and well past the grid, radii from 0 to past the picture.
      double cx = 500 * unit(random) - 100, cy = 400 * unit(random) - 100;
      double radius = 150 * unit(random), band = 8 * unit(random);
      if (trial == 0) radius = inf;
      if (trial == 1) band = inf;
      if (trial == 2) cx = std::nan("");
      if (trial == 3) band = 0;
      for (imaging::Polarity p : {imaging::Polarity::dark_to_light,
                                  imaging::Polarity::light_to_dark, imaging::Polarity::either}) {
        EXPECT_EQ(select_band_points(grid, points, cx, cy, radius, band, p),
                  split_band_by_polarity(points, cx, cy, radius, band, p))
            << cloud << " " << trial;
      }
    }
  }
}

}  // namespace
}  // namespace velmor::nodes
