/*
 * Checks how much of a fitted segment or circle its points really cover. Both measures divide the
 * shape into bins and give the share that holds at least one point, so the expected values are
 * written as marked bins over all bins. The segment measure also gives the two ends, found by
 * dropping the points onto the line.
 */
#include "geometry/fit_measures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmor {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(SegmentExtent, CoverageOfPointsAlongALine) {
  struct Case {
    const char* name;
    std::vector<Point> points;
    double coverage;
  };
  std::vector<Point> every;  // every pixel of a 100-pixel segment
  std::vector<Point> gap;    // the same without the 29 between 35 and 65
  for (int i = 0; i <= 100; ++i) {
    every.push_back({10.0 + i, 20.0});
    if (i <= 35 || i >= 65) gap.push_back({10.0 + i, 20.0});
  }
  // The bin count is half the length, but at least 8: 100 pixels give 50 bins, and 10 pixels give
  // 8 rather than 5. The gap's 0.74 is 37 of 50 bins. Points that share one foot on the line span
  // no length, so their coverage is 0.
  const Case cases[] = {
      {"two points 100 apart: 50 bins", {{10, 20}, {110, 20}}, 2.0 / 50},
      {"every pixel", every, 1.0},
      {"a gap of 29", gap, 0.74},
      {"ends of a 10-pixel segment: 8 bins", {{10, 20}, {20, 20}}, 2.0 / 8},
      {"one point", {{30, 25}}, 0.0},
      {"all at one place along the line", {{30, 10}, {30, 40}}, 0.0},
      {"no points", {}, 0.0},
      {"NaN passed over", {{10, 20}, {std::nan(""), 20}, {110, 20}}, 2.0 / 50},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(segment_extent_along({0, 20}, 0, c.points).coverage, c.coverage) << c.name;

  // More than 128 pixels long: at most 64 bins.
  EXPECT_DOUBLE_EQ(segment_extent_along({0, 0}, 0, std::vector<Point>{{0, 0}, {1000, 0}}).coverage,
                   2.0 / 64);
}

TEST(SegmentExtent, EndsAreTheFeetOnTheLine) {
  // A line at 90 degrees (pointing up the picture) through (5, 5).
  const SegmentExtent one = segment_extent_along({5, 5}, 90, std::vector<Point>{{8, 2}});
  EXPECT_NEAR(one.start.x, 5, 1e-12);
  EXPECT_NEAR(one.start.y, 2, 1e-12);
  EXPECT_EQ(one.start, one.end);
  EXPECT_EQ(one.coverage, 0.0);
  const SegmentExtent two = segment_extent_along({5, 5}, 90, std::vector<Point>{{3, 1}, {9, 12}});
  EXPECT_NEAR(two.start.y, 12, 1e-12);  // smallest along the line: lowest in the picture
  EXPECT_NEAR(two.end.y, 1, 1e-12);
  EXPECT_NEAR(two.end.x, 5, 1e-12);
}

// One point per whole degree around (50, 40), with `to_degree` left out.
std::vector<Point> rim(double radius, int from_degree, int to_degree) {
  std::vector<Point> points;
  for (int d = from_degree; d < to_degree; ++d) {
    const double a = d * kPi / 180;
    points.push_back({50 + radius * std::cos(a), 40 + radius * std::sin(a)});
  }
  return points;
}

TEST(CircleCoverage, BinsOfTheRim) {
  EXPECT_EQ(circle_coverage({50, 40}, {}), 0.0);
  EXPECT_DOUBLE_EQ(circle_coverage({50, 40}, rim(20, 0, 360)), 1.0);  // 63 bins
  // A rim of 2π · 20 ≈ 125.7 pixels gives 63 bins of about 5.71 degrees. The last point, at 179
  // degrees, lies 31.3 bins from the first, so 32 bins are marked.
  EXPECT_DOUBLE_EQ(circle_coverage({50, 40}, rim(20, 0, 180)), 32.0 / 63);
  EXPECT_DOUBLE_EQ(circle_coverage({50, 40}, rim(30, 0, 360)), 1.0);
  // Radius 30 makes 72 bins, not 94: 5 points mark 5 bins.
  std::vector<Point> five;
  // Each call yields a single point, at 0, 72, 144, 216 and 288 degrees. The bins are 5 degrees
  // wide, so no two points share one.
  for (int i = 0; i < 5; ++i) five.push_back(rim(30, i * 72, i * 72 + 1).front());
  EXPECT_DOUBLE_EQ(circle_coverage({50, 40}, five), 5.0 / 72);
  // A small circle has 8 bins.
  EXPECT_DOUBLE_EQ(circle_coverage({50, 40}, rim(1, 0, 1)), 1.0 / 8);
}

}  // namespace
}  // namespace velmor
