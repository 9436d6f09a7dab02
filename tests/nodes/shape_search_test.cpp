// The circle search: its votes, the ranking of vote cells, refinement with its limits, ranking
// and thinning of the fits, and the same answer on any number of processors.
#include "nodes/shape/shape_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "nodes/edge_params.hpp"
#include "nodes/shape/shape_ranking.hpp"
#include "shape_test_support.hpp"
#include "support/fixed_processors.hpp"

namespace velmor::nodes {
namespace {

using shape_test::angles;
using shape_test::circle_points;
using shape_test::edge_points;
using shape_test::holes_picture;
using shape_test::holes_settings;

ShapeSearchSettings settings(double radius,
                             imaging::Polarity polarity = imaging::Polarity::either) {
  ShapeSearchSettings s;
  s.radius = radius;
  s.scale_tolerance = 0.15;
  s.band = 3.0;
  s.fit_error_max = 2.0;
  s.coverage_min = 0.0;
  s.separation = 10.0;
  s.count = 4;
  s.blur_variance = 0.0;
  s.polarity = polarity;
  return s;
}

TEST(ShapeSearch, CellKeysSaturateAndCountsAreBounded) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(cell_key(2.7), 2);
  EXPECT_EQ(cell_key(-0.5), -1);
  EXPECT_EQ(cell_key(std::nan("")), 0);
  EXPECT_EQ(cell_key(inf), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(cell_key(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(kept_cell_count(1), 88u);
  EXPECT_EQ(kept_cell_count(4000), 96064u);
  EXPECT_EQ(kept_cell_count(std::numeric_limits<std::size_t>::max() / 2),
            std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(vote_cell_size(0.5), 1.0);
  EXPECT_EQ(vote_cell_size(std::nan("")), 1.0);
  EXPECT_EQ(vote_cell_size(3.0), 3.0);
}

TEST(ShapeSearch, VotesBySignOfThePolarity) {
  // A point with its grey rising along +x: the centre lies ahead of it (+1) for a bright disc's
  // rim read outward as light_to_dark, behind it (-1) for a dark hole's.
  const std::vector<imaging::EdgePoint> one = {{10.0, 20.0, 0.0, 5.0}};
  using Keys = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(circle_centre_votes(one, settings(5, imaging::Polarity::dark_to_light)),
            (Keys{{1, 6}}));
  EXPECT_EQ(circle_centre_votes(one, settings(5, imaging::Polarity::light_to_dark)),
            (Keys{{5, 6}}));
  EXPECT_EQ(circle_centre_votes(one, settings(5, imaging::Polarity::either)),
            (Keys{{5, 6}, {1, 6}}));
  // Upward grey (90 degrees) puts the ahead centre above the point (y shrinks).
  const std::vector<imaging::EdgePoint> up = {{10.0, 20.0, 90.0, 5.0}};
  EXPECT_EQ(circle_centre_votes(up, settings(6, imaging::Polarity::light_to_dark)), (Keys{{3, 4}}));
}

TEST(ShapeSearch, CellsRankByVotesThenKeys) {
  const std::vector<VoteCell> ranked =
      ranked_vote_cells({{3, 1}, {1, 5}, {-2, 9}, {1, 2}, {2, 0}, {2, 0}, {-2, 9}, {1, -4}}, 99);
  const std::vector<VoteCell> want = {{-2, 9, 2}, {2, 0, 2}, {1, -4, 1},
                                      {1, 2, 1},  {1, 5, 1}, {3, 1, 1}};
  EXPECT_EQ(ranked, want);
  EXPECT_EQ(ranked_vote_cells({{3, 1}, {1, 5}, {-2, 9}, {1, 2}, {2, 0}, {2, 0}}, 2),
            (std::vector<VoteCell>{{2, 0, 2}, {-2, 9, 1}}));
  EXPECT_TRUE(ranked_vote_cells({}, 5).empty());
}

TEST(ShapeSearch, FewPointsAndDegenerateRims) {
  ShapeSearchSettings s = settings(10, imaging::Polarity::dark_to_light);
  // Two points never vote.
  EXPECT_TRUE(find_shape_candidates(circle_points(50, 50, 10, {0, 120}), s).empty());

  // Three outward points on the nominal circle vote into one cell and give that circle.
  const std::vector<CircleFit> three =
      find_shape_candidates(circle_points(50, 50, 10, {10, 130, 250}), s);
  ASSERT_EQ(three.size(), 1u);
  EXPECT_NEAR(three[0].x, 50, 1e-9);
  EXPECT_NEAR(three[0].y, 50, 1e-9);
  EXPECT_NEAR(three[0].radius, 10, 1e-9);
  EXPECT_NEAR(three[0].fit_error, 0, 1e-9);
  EXPECT_EQ(three[0].point_count, 3u);
  // Read inward, the same points are a bright boss's rim: light_to_dark finds nothing.
  EXPECT_TRUE(find_shape_candidates(circle_points(50, 50, 10, {10, 130, 250}),
                                    settings(10, imaging::Polarity::light_to_dark))
                  .empty());

  // Points on one straight line, each pointing across it, leave the fit no circle.
  std::vector<imaging::EdgePoint> line;
  for (int x = 30; x <= 70; ++x) line.push_back({x + 0.5, 40.0, 90.0, 10.0});
  EXPECT_TRUE(find_shape_candidates(line, s).empty());
}

TEST(ShapeSearch, BlurCorrectionAndInclusiveLimits) {
  const std::vector<imaging::EdgePoint> rim = circle_points(60, 60, 10, angles(0, 360, 5));
  const std::vector<Point> positions = [&] {
    std::vector<Point> p;
    for (const imaging::EdgePoint& e : rim) p.push_back({e.x, e.y});
    return p;
  }();
  const PointGrid grid = build_point_grid(rim);
  ShapeSearchSettings s = settings(10, imaging::Polarity::dark_to_light);
  s.blur_variance = 8.583333333333334;  // smoothness 50
  CircleSearchContext context{3.0, &s, rim, positions, &grid, 0.0, 1e9};
  const std::int64_t a = 20, b = 20;  // the cell holding (60, 60)
  const std::optional<CircleFit> fit = refine_circle_candidate(a, b, context);
  ASSERT_TRUE(fit);
  EXPECT_NEAR(fit->radius, 10.429, 5e-4);
  EXPECT_EQ(fit->point_count, rim.size());
  EXPECT_DOUBLE_EQ(fit->coverage, 1.0);

  // Each limit accepts its own value and refuses the next number past it.
  const double r = fit->radius, e = fit->fit_error, c = fit->coverage;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double radius_min, radius_max, fit_error_max, coverage_min;
    bool kept;
  };
  const Case cases[] = {
      {r, r, e, c, true},
      {std::nextafter(r, inf), 1e9, 2.0, 0.0, false},
      {0.0, std::nextafter(r, 0.0), 2.0, 0.0, false},
      {0.0, 1e9, std::nextafter(e, -inf), 0.0, false},
      {0.0, 1e9, 2.0, std::nextafter(c, inf), false},
  };
  for (const Case& k : cases) {
    ShapeSearchSettings t = s;
    t.fit_error_max = k.fit_error_max;
    t.coverage_min = k.coverage_min;
    CircleSearchContext limited{3.0, &t, rim, positions, &grid, k.radius_min, k.radius_max};
    EXPECT_EQ(refine_circle_candidate(a, b, limited).has_value(), k.kept) << k.radius_min;
  }
}

TEST(ShapeSearch, NominalRadiusAndTolerance) {
  // Nominal 10 with tolerance 0.15 takes radii 8.5 to 11.5.
  for (const auto& [radius, kept] : std::vector<std::pair<double, bool>>{
           {8.4, false}, {8.6, true}, {10.0, true}, {11.4, true}, {11.6, false}}) {
    const std::vector<imaging::EdgePoint> rim = circle_points(60, 60, radius, angles(0, 360, 3));
    EXPECT_EQ(find_shape_candidates(rim, settings(10, imaging::Polarity::dark_to_light)).size(),
              kept ? 1u : 0u)
        << radius;
  }
}

TEST(ShapeSearch, RanksByCoverageThenFitErrorAndThins) {
  // A whole rim and, far away, a half rim: the whole one first; count 1 keeps it alone.
  std::vector<imaging::EdgePoint> points = circle_points(40, 40, 10, angles(0, 180, 4));
  for (const imaging::EdgePoint& p : circle_points(100, 40, 10, angles(0, 360, 4)))
    points.push_back(p);
  ShapeSearchSettings s = settings(10, imaging::Polarity::dark_to_light);
  const std::vector<CircleFit> both = find_shape_candidates(points, s);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NEAR(both[0].x, 100, 1e-6);
  EXPECT_NEAR(both[1].x, 40, 1e-6);
  EXPECT_GT(both[0].coverage, both[1].coverage);
  s.count = 1;
  const std::vector<CircleFit> one = find_shape_candidates(points, s);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], both[0]);
  // Closer than the separation, the worse one goes.
  s.count = 4;
  s.separation = 61;
  EXPECT_EQ(find_shape_candidates(points, s), one);
}

TEST(ShapeSearch, SeparationIsExclusive) {
  const auto place = [](const Point& p) { return p; };
  const std::vector<Point> ranked = {{0, 0}, {6, 8}, {9.99, 0}, {0, -10}, {20, 20}};
  // (6, 8) and (0, -10) lie exactly 10 away and stay; (9.99, 0) is 0.01 closer and goes.
  EXPECT_EQ(thin_by_separation(ranked, 10, 10.0, place),
            (std::vector<Point>{{0, 0}, {6, 8}, {0, -10}, {20, 20}}));
  EXPECT_EQ(thin_by_separation(ranked, 2, 10.0, place), (std::vector<Point>{{0, 0}, {6, 8}}));
  EXPECT_TRUE(thin_by_separation(ranked, 0, 10.0, place).empty());
}

TEST(ShapeSearch, SameOnAnyProcessorCountAndFindsTheDrawnHoles) {
  const std::vector<imaging::EdgePoint> points = edge_points(holes_picture());
  const ShapeSearchSettings s = holes_settings();
  std::vector<CircleFit> first;
  {
    test::ScopedProcessors one(1);
    first = find_shape_candidates(points, s);
  }
  ASSERT_EQ(first.size(), 15u);
  for (std::uint32_t processors : {2u, 7u, 64u}) {
    test::ScopedProcessors scoped(processors);
    EXPECT_EQ(find_shape_candidates(points, s), first) << processors;
  }

  // Every hole is found where it was drawn.
  for (const CircleFit& fit : first) {
    EXPECT_NEAR(fit.radius, 14, 0.1);
    const double col = std::round((fit.x - 40) / 80), row = std::round((fit.y - 50) / 100);
    EXPECT_NEAR(fit.x, 40 + 80 * col + 0.3 * row, 0.05);
    EXPECT_NEAR(fit.y, 50 + 100 * row + 0.17 * col, 0.05);
  }
}

}  // namespace
}  // namespace velmor::nodes
