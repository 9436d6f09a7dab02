#include "geometry/circle_fit.hpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace velmor {
namespace {

// The circle x² + y² + D x + E y + F = 0 that fits the points best in least squares, solved by a
// column-pivoted QR of the plain design matrix.
Circle eigen_algebraic_circle(const std::vector<Point>& points) {
  Eigen::MatrixXd design(points.size(), 3);
  Eigen::VectorXd rhs(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto row = static_cast<Eigen::Index>(i);
    design(row, 0) = points[i].x;
    design(row, 1) = points[i].y;
    design(row, 2) = 1.0;
    rhs(row) = -(points[i].x * points[i].x + points[i].y * points[i].y);
  }
  const Eigen::Vector3d def = design.colPivHouseholderQr().solve(rhs);
  const Point centre{-def(0) / 2.0, -def(1) / 2.0};
  return {centre, std::sqrt(centre.x * centre.x + centre.y * centre.y - def(2))};
}

TEST(CircleFit, FourPointsOnACircleGiveIt) {
  const std::vector<Point> points = {{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
  const std::optional<Circle> circle = fit_circle_algebraic(points);
  ASSERT_TRUE(circle.has_value());
  EXPECT_NEAR(circle->centre.x, 0.0, 1e-12);
  EXPECT_NEAR(circle->centre.y, 0.0, 1e-12);
  EXPECT_NEAR(circle->radius, 10.0, 1e-12);
  EXPECT_EQ(circle_rms_residual(points, circle->centre, circle->radius), 0.0);
}

TEST(CircleFit, NoisyPointsAgreeWithAnIndependentLeastSquaresSolve) {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 0.8);
  std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
  for (const double span : {6.283185307179586, 1.5}) {  // a whole rim, and an arc of it
    std::vector<Point> points;
    for (int i = 0; i < 500; ++i) {
      const double a = turn(random) * span / 6.283185307179586;
      const double r = 57.0 + noise(random);
      points.push_back({812.4 + r * std::cos(a), 603.9 - r * std::sin(a)});
    }
    const std::optional<Circle> ours = fit_circle_algebraic(points);
    ASSERT_TRUE(ours.has_value());
    const Circle oracle = eigen_algebraic_circle(points);
    EXPECT_NEAR(ours->centre.x, oracle.centre.x, 1e-9 * std::fabs(oracle.centre.x));
    EXPECT_NEAR(ours->centre.y, oracle.centre.y, 1e-9 * std::fabs(oracle.centre.y));
    EXPECT_NEAR(ours->radius, oracle.radius, 1e-9 * oracle.radius);
  }
}

TEST(CircleFit, TooFewOrCollinearPointsGiveNone) {
  EXPECT_FALSE(fit_circle_algebraic(std::vector<Point>{}).has_value());
  EXPECT_FALSE(fit_circle_algebraic(std::vector<Point>{{0, 0}, {5, 1}}).has_value());
  EXPECT_FALSE(fit_circle_algebraic(std::vector<Point>{{0, 0}, {1, 2}, {2, 4}}).has_value());
  EXPECT_FALSE(
      fit_circle_algebraic(std::vector<Point>{{3, 3}, {3, 3}, {3, 3}, {3, 3}}).has_value());
  // A determinant that is not a number is not "below" the limit: the answer is a NaN circle.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::optional<Circle> poisoned =
      fit_circle_algebraic(std::vector<Point>{{10, 0}, {0, 10}, {-10, 0}, {nan, 1}});
  ASSERT_TRUE(poisoned.has_value());
  EXPECT_TRUE(std::isnan(poisoned->radius));
}

TEST(CircleFit, ResidualIsTheRootMeanSquareAndInfiniteForNoPoints) {
  EXPECT_EQ(circle_rms_residual({}, {0, 0}, 1.0), std::numeric_limits<double>::infinity());
  // Distances 12 and 7 from a radius of 10: errors 2 and -3.
  EXPECT_DOUBLE_EQ(circle_rms_residual(std::vector<Point>{{12, 0}, {0, -7}}, {0, 0}, 10.0),
                   std::sqrt(6.5));
  EXPECT_DOUBLE_EQ(
      circle_rms_residual(std::vector<Point>{{11, 0}, {0, -9}, {-11, 0}}, {0, 0}, 10.0), 1.0);
}

TEST(CircleFit, KeepNearCircleTakesTheLimitAndDropsNotANumber) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Point> points = {{13, 0}, {0, 13.01}, {-7, 0}, {nan, 0}, {0, -6.99}, {10, 0}};
  EXPECT_EQ(keep_near_circle(points, {0, 0}, 10.0, 3.0),
            (std::vector<Point>{{13, 0}, {-7, 0}, {10, 0}}));
  EXPECT_TRUE(keep_near_circle(points, {0, 0}, nan, 3.0).empty());
  EXPECT_TRUE(keep_near_circle({}, {0, 0}, 10.0, 3.0).empty());
}

// Points at distances a few steps of rounding either side of radius ± limit, and far off, against
// the plain rule |√(dx² + dy²) - r| <= limit, for radii and limits of every sort.
TEST(CircleFit, KeepNearCircleDecidesEveryPointAsThePlainRuleDoes) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double radius, limit;
  };
  for (const Case c :
       {Case{10.0, 3.0}, Case{300.0, 0.5}, Case{2.0, 5.0}, Case{1e-3, 1e-3}, Case{1e-3, 1e-8},
        Case{1e6, 1e-9}, Case{5.0, 0.0}, Case{5.0, -1.0}, Case{-5.0, 8.0}, Case{nan, 3.0},
        Case{5.0, nan}, Case{inf, 1.0}, Case{5.0, inf}, Case{1e200, 1e199}}) {
    SCOPED_TRACE(testing::Message() << c.radius << " ± " << c.limit);
    const Point centre{123.25, -40.5};
    std::vector<Point> points;
    for (const double target : {c.radius - c.limit, c.radius + c.limit, c.radius, 0.0}) {
      for (int steps = -40; steps <= 40; ++steps) {
        double d = target;
        for (int k = 0; k < std::abs(steps); ++k) d = std::nextafter(d, steps < 0 ? -inf : inf);
        const double a = turn(random);
        points.push_back({centre.x + d * std::cos(a), centre.y + d * std::sin(a)});
      }
    }
    points.push_back({nan, 0.0});
    points.push_back({inf, 0.0});
    std::vector<Point> expected;
    for (const Point& p : points) {
      const double dx = p.x - centre.x;
      const double dy = p.y - centre.y;
      if (std::fabs(std::sqrt(dx * dx + dy * dy) - c.radius) <= c.limit) expected.push_back(p);
    }
    const std::vector<Point> kept = keep_near_circle(points, centre, c.radius, c.limit);
    EXPECT_TRUE(kept == expected) << kept.size() << " kept, " << expected.size() << " expected";
  }
}

TEST(CircleFit, KeepNearLineMeasuresAcrossTheLine) {
  const std::vector<Point> points = {{100, 7}, {5, 3}, {8, 2.5}, {-50, 7.5}};
  // At 0 degrees the line runs along x: only the distance in y counts.
  EXPECT_EQ(keep_near_line(points, {5, 5}, 0.0, 2.0), (std::vector<Point>{{100, 7}, {5, 3}}));
  // At 90 degrees it runs up the picture: only the distance in x counts.
  EXPECT_EQ(keep_near_line(points, {6, 1000}, 90.0, 2.0), (std::vector<Point>{{5, 3}, {8, 2.5}}));
  // At 45 degrees, counter-clockwise as seen (up and to the right), (10, -10) lies on the line
  // through the origin and (10, 10) lies 10 √2 away from it.
  EXPECT_EQ(keep_near_line(std::vector<Point>{{10, -10}, {10, 10}}, {0, 0}, 45.0, 1e-9),
            (std::vector<Point>{{10, -10}}));
}

// A node's own point record: the coordinates are not the first members.
struct TaggedPoint {
  int strip = 0;
  double strength = 0;
  double x = 0;
  double y = 0;
};

TEST(LineFit, AngleIsCounterClockwiseAsSeenAndAnyRecordFitsTheSameBits) {
  struct Case {
    std::vector<Point> points;
    double angle;
  };
  const Case cases[] = {
      {{{0, 5}, {10, 5}, {20, 5}}, 0.0},
      // Up and to the right on the picture is y falling as x grows.
      {{{0, 0}, {10, -10}, {20, -20}}, 45.0},
      {{{0, 0}, {10, 10}, {20, 20}, {30, 30}}, -45.0},
      // Straight up the picture: the angle is -90, the end of the range atan2 gives.
      {{{3, 0}, {3, 10}, {3, 40}}, -90.0},
  };
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::vector<Point> noisy;
  for (int i = 0; i < 200; ++i) noisy.push_back({i * 0.5 + noise(random), i * 0.2 + noise(random)});
  for (const Case& c : cases) {
    const Line line = fit_line_least_squares(c.points);
    EXPECT_NEAR(line.angle, c.angle, 1e-12) << c.points.size() << " points";
  }
  for (const std::vector<Point>& points : {cases[1].points, noisy}) {
    std::vector<TaggedPoint> tagged;
    for (const Point& p : points) tagged.push_back({3, -1.5, p.x, p.y});
    const Line plain = fit_line_least_squares(points);
    EXPECT_EQ(fit_line_least_squares(std::span<const TaggedPoint>(tagged)), plain);
  }
  // The noisy points run along (0.5, 0.2), down the picture as x grows: a negative angle.
  const Line line = fit_line_least_squares(noisy);
  EXPECT_NEAR(line.angle, -std::atan2(0.2, 0.5) * 180.0 / std::numbers::pi, 0.2);
}

TEST(CircleFit, AnglesAboutACentreAreCounterClockwiseAsSeen) {
  const std::vector<double> angles = point_angles_about(
      std::vector<Point>{
          {5, 0}, {5, 10}, {9, 5}, {1, 5}, {6, 4}, {6, 6}, {9, std::nextafter(5.0, 6.0)}},
      {5, 5});
  ASSERT_EQ(angles.size(), 7u);
  EXPECT_DOUBLE_EQ(angles[0], 90.0);   // above on the picture
  EXPECT_DOUBLE_EQ(angles[1], 270.0);  // below
  EXPECT_EQ(angles[2], 0.0);           // right
  EXPECT_DOUBLE_EQ(angles[3], 180.0);
  EXPECT_DOUBLE_EQ(angles[4], 45.0);
  EXPECT_DOUBLE_EQ(angles[5], 315.0);
  // Just below the x axis: a hair under 360 would round to 360 itself, which is direction 0.
  EXPECT_GE(angles[6], 0.0);
  EXPECT_LT(angles[6], 360.0);
}

}  // namespace
}  // namespace velmor
