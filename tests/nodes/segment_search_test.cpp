// The segment search on edge points placed by hand: the polarity filter by the box's side, the
// band of a line, the length tolerance, the ranking by length seen and the thinning.
#include "nodes/shape/segment_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "shape_test_support.hpp"

namespace velmor::nodes::shape_finder {
namespace {

// Points at the given x along y = `y`, their grey rising downward (bright below): a segment
// running along +x.
std::vector<imaging::EdgePoint> row_points(const std::vector<double>& xs, double y) {
  std::vector<imaging::EdgePoint> out;
  for (double x : xs) out.push_back({x, y, -90.0, 10.0});
  return out;
}

std::vector<double> steps(double from, double to, double step = 1.0) {
  std::vector<double> out;
  for (double x = from; x <= to + 1e-9; x += step) out.push_back(x);
  return out;
}

Params segment_params(std::uint32_t count = 1) {
  Params p;
  p.shape.kind = ShapeKind::segment;
  p.fit.count = count;
  p.fit.coverage_min = 0.0;
  return p;
}

const Region kBox = region_from_shape(Rect{{100, 100}, 200, 200, 0});

TEST(SegmentSearch, AngleArithmetic) {
  EXPECT_EQ(mod360(370), 10);
  EXPECT_EQ(mod360(-90), 270);
  EXPECT_EQ(mod360(-720), 0);
  EXPECT_EQ(mod360(-1e-20), 0);  // not 360
  const auto direction = unit_direction(region_from_shape(Rect{{0, 0}, 10, 4, 30}));
  ASSERT_TRUE(direction);
  EXPECT_NEAR(direction->first, 0.5, 1e-12);
  // The pose turns the box; subtracted shapes are passed over; a ring has no direction.
  Fixture turned;
  turned.angle = 15;
  const auto placed =
      unit_direction(region_place(region_from_shape(Rect{{0, 0}, 10, 4, 30}), turned));
  ASSERT_TRUE(placed);
  EXPECT_NEAR(placed->first, std::sin(45 * shape_test::kRadiansPerDegree), 1e-12);
  Region cut;
  cut.shapes = {{ShapeOp::Subtract, RingSector{}}, {ShapeOp::Add, Rect{{0, 0}, 4, 4, 90}}};
  ASSERT_TRUE(unit_direction(cut));
  EXPECT_NEAR(unit_direction(cut)->first, 1, 1e-12);
  EXPECT_FALSE(unit_direction(region_from_shape(RingSector{{0, 0}, 5, 5, 0, 0, 0, 360})));
  EXPECT_FALSE(unit_direction(Region{}));
}

TEST(SegmentSearch, FiltersByTheSideOfTheBoxAndSelectsTheBand) {
  // Box arrow along +x: grey rising downward (-90) points to the arrow's right.
  const std::vector<imaging::EdgePoint> points = {{1, 1, -90, 1}, {2, 2, 90, 1}, {3, 3, 0, 1}};
  const std::optional<std::pair<double, double>> along_x = std::pair{0.0, 1.0};
  const auto xs = [](const std::vector<imaging::EdgePoint>& kept) {
    std::vector<double> out;
    for (const imaging::EdgePoint& p : kept) out.push_back(p.x);
    return out;
  };
  EXPECT_EQ(xs(filter_points_by_box_side(points, along_x, imaging::Polarity::dark_to_light)),
            (std::vector<double>{1}));
  EXPECT_EQ(xs(filter_points_by_box_side(points, along_x, imaging::Polarity::light_to_dark)),
            (std::vector<double>{2}));
  EXPECT_EQ(xs(filter_points_by_box_side(points, along_x, imaging::Polarity::either)),
            (std::vector<double>{1, 2, 3}));
  EXPECT_TRUE(
      filter_points_by_box_side(points, std::nullopt, imaging::Polarity::dark_to_light).empty());
  EXPECT_EQ(filter_points_by_box_side(points, std::nullopt, imaging::Polarity::either).size(), 3u);

  // The line y = 0 running along +x: its right-hand normal is -90.
  const std::vector<imaging::EdgePoint> near = {{5, 2, -90, 1},  {6, 3, -90, 1}, {7, 3.01, -90, 1},
                                                {8, -1, -80, 1}, {9, 1, -60, 1}, {10, 0, 90, 1}};
  EXPECT_EQ(select_line_band_points(near, {0, 0}, 0, 3.0),
            (std::vector<Point>{{5, 2}, {6, 3}, {8, -1}}));
}

TEST(SegmentSearch, LengthToleranceOnlyWithANominal) {
  // 86 points 1 px apart: exactly 85 px long. The other lacks its last 0.1 px.
  std::vector<double> short_xs = steps(0, 84);
  short_xs.push_back(84.9);
  struct Case {
    std::vector<double> xs;
    std::optional<double> length;
    bool found;
  };
  const Case cases[] = {{steps(0, 85), 100.0, true},
                        {short_xs, 100.0, false},
                        {short_xs, std::nullopt, true},
                        {steps(0, 114.5, 0.5), 100.0, true},
                        {steps(0, 115.5, 0.5), 100.0, false}};
  for (const Case& c : cases) {
    Params p = segment_params();
    p.shape.length = c.length;
    const std::vector<FoundShape> found = find_segment_candidates(row_points(c.xs, 50), kBox, p);
    ASSERT_EQ(found.size(), c.found ? 1u : 0u) << c.xs.back();
    if (!c.found) continue;
    EXPECT_NEAR(found[0].size, c.xs.back(), 1e-9);
    EXPECT_EQ(found[0].angle, 0);
    EXPECT_NEAR(found[0].x, c.xs.back() / 2, 1e-9);
    EXPECT_EQ(found[0].y, 50);
    EXPECT_NEAR(found[0].fit_error, 0, 1e-12);
    EXPECT_EQ(found[0].coverage, 1);
  }
  EXPECT_EQ(steps(0, 85).size(), 86u);
}

TEST(SegmentSearch, RanksByLengthSeenAndThins) {
  // 100 px with a 10 px gap (about 90 px seen) beats 120 px with a 36 px gap (about 84 px).
  std::vector<double> a = steps(0, 45);
  for (double x : steps(55, 100)) a.push_back(x);
  std::vector<double> b = steps(0, 40);
  for (double x : steps(76, 120)) b.push_back(x);
  std::vector<imaging::EdgePoint> points = row_points(b, 20);
  for (const imaging::EdgePoint& p : row_points(a, 150)) points.push_back(p);
  const std::vector<FoundShape> found = find_segment_candidates(points, kBox, segment_params(2));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].y, 150);
  EXPECT_NEAR(found[0].size * found[0].coverage, 90, 5);
  EXPECT_NEAR(found[1].size * found[1].coverage, 84, 3);
  EXPECT_GT(found[0].size * found[0].coverage, found[1].size * found[1].coverage);
  EXPECT_GT(found[1].size, found[0].size);

  // Two parallel edges whose middles lie closer than the separation give one: the more seen.
  std::vector<double> sparse = steps(0, 30);
  for (double x : steps(70, 100)) sparse.push_back(x);
  std::vector<imaging::EdgePoint> close = row_points(steps(0, 100), 60);
  for (const imaging::EdgePoint& p : row_points(sparse, 66)) close.push_back(p);
  Params p = segment_params(2);
  const std::vector<FoundShape> one = find_segment_candidates(close, kBox, p);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].y, 60);
  p.separation.distance = 5;
  EXPECT_EQ(find_segment_candidates(close, kBox, p).size(), 2u);
}

TEST(SegmentSearch, TooFewPointsAfterTheFilter) {
  const std::vector<imaging::EdgePoint> points = row_points(steps(0, 50), 10);
  Params p = segment_params();
  p.edges.polarity = imaging::Polarity::light_to_dark;  // every point faces the other way
  EXPECT_TRUE(find_segment_candidates(points, kBox, p).empty());
  p.edges.polarity = imaging::Polarity::dark_to_light;
  EXPECT_EQ(find_segment_candidates(points, kBox, p).size(), 1u);
  EXPECT_TRUE(find_segment_candidates(row_points({4}, 10), kBox, segment_params()).empty());
}

}  // namespace
}  // namespace velmor::nodes::shape_finder
