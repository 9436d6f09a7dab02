// The profile transition finder and the line fit of one edge, on profiles and points written out
// in the tests.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "nodes/edge/edge_line_fit.hpp"
#include "nodes/edge/profile_edges.hpp"

namespace velmor::nodes::edge_finder {
namespace {

// `count` samples of `level` appended to `profile`.
Profile& add(Profile& profile, int count, std::optional<double> level) {
  for (int i = 0; i < count; ++i) profile.push_back(level);
  return profile;
}

Profile step(double from, double to) {
  Profile p;
  add(p, 20, from);
  return add(p, 20, to);
}

TEST(ProfileEdges, TooShortOrFlatGivesNothing) {
  EXPECT_TRUE(find_profile_edges(Profile{10.0, 200.0}, 0).empty());
  EXPECT_TRUE(find_profile_edges(Profile{}, 50).empty());
  Profile flat;
  add(flat, 30, 77.0);
  EXPECT_TRUE(find_profile_edges(flat, 0).empty());
  EXPECT_TRUE(find_profile_edges(flat, 100).empty());
}

TEST(ProfileEdges, SmoothingRadiusSteps) {
  const std::pair<double, std::size_t> cases[] = {{0, 0},  {9.9, 0}, {10, 1}, {29, 1},  {30, 2},
                                                  {50, 3}, {70, 4},  {90, 5}, {100, 5}, {-20, 0}};
  for (const auto& [smoothness, radius] : cases) {
    EXPECT_EQ(profile_smoothing_radius(smoothness), radius) << smoothness;
  }
  EXPECT_EQ(profile_smoothing_radius(std::nan("")), 0u);
}

// One step of 100 grey levels: its middle, its slope over two samples, and the contrast read
// across its whole flank whatever the smoothing.
TEST(ProfileEdges, OneStep) {
  struct Case {
    double from, to, smoothness, strength;
  };
  const Case cases[] = {{50, 150, 0, 50}, {150, 50, 0, -50}, {50, 150, 50, 13.27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.smoothness);
    const std::vector<ProfileEdge> edges = find_profile_edges(step(c.from, c.to), c.smoothness);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_DOUBLE_EQ(edges[0].position, 19.5);
    EXPECT_NEAR(edges[0].strength, c.strength, 0.005);
    EXPECT_DOUBLE_EQ(edges[0].contrast, c.to - c.from);
  }
}

// Two steps of 50 five samples apart are two transitions unsmoothed; smoothed, their flanks
// merge and each reads the whole rise of 100.
TEST(ProfileEdges, NeighbouringStepsMergeWhenSmoothed) {
  Profile p;
  add(p, 15, 50.0);
  add(p, 5, 100.0);
  add(p, 15, 150.0);
  const std::vector<ProfileEdge> raw = find_profile_edges(p, 0);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_DOUBLE_EQ(raw[0].position, 14.5);
  EXPECT_DOUBLE_EQ(raw[1].position, 19.5);
  EXPECT_DOUBLE_EQ(raw[0].contrast, 50);
  EXPECT_DOUBLE_EQ(raw[1].contrast, 50);
  const std::vector<ProfileEdge> smoothed = find_profile_edges(p, 50);
  ASSERT_EQ(smoothed.size(), 2u);
  EXPECT_NEAR(smoothed[0].position, 15.5, 0.1);
  EXPECT_NEAR(smoothed[1].position, 18.5, 0.1);
  EXPECT_DOUBLE_EQ(smoothed[0].contrast, 100);
  EXPECT_DOUBLE_EQ(smoothed[1].contrast, 100);
}

// A hole ends the flank where it starts: the second rise beyond it is not read into the contrast.
TEST(ProfileEdges, HoleEndsTheFlank) {
  Profile whole;
  add(whole, 20, 50.0);
  add(whole, 2, 150.0);
  add(whole, 10, 200.0);
  const std::vector<ProfileEdge> joined = find_profile_edges(whole, 0);
  ASSERT_FALSE(joined.empty());
  EXPECT_DOUBLE_EQ(joined[0].position, 19.5);
  EXPECT_DOUBLE_EQ(joined[0].contrast, 150);

  Profile holed = whole;
  holed[22] = std::nullopt;
  const std::vector<ProfileEdge> cut = find_profile_edges(holed, 0);
  ASSERT_FALSE(cut.empty());
  EXPECT_DOUBLE_EQ(cut[0].position, 19.5);
  EXPECT_DOUBLE_EQ(cut[0].contrast, 100);
}

// On a ramp of equal slopes the peak is the last of them; the flank spans the whole ramp.
TEST(ProfileEdges, PlateauPeaksAtItsLastSample) {
  Profile p;
  add(p, 10, 50.0);
  for (double v : {60.0, 70.0, 80.0, 90.0}) p.push_back(v);
  add(p, 10, 100.0);
  const std::vector<ProfileEdge> edges = find_profile_edges(p, 0);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_DOUBLE_EQ(edges[0].position, 12.5);  // peak at 13, offset clamped to -0.5
  EXPECT_DOUBLE_EQ(edges[0].strength, 10);
  EXPECT_DOUBLE_EQ(edges[0].contrast, 50);
}

std::vector<StripPoint> points_at(const std::vector<Point>& xy, double strength = 1) {
  std::vector<StripPoint> out;
  for (std::size_t i = 0; i < xy.size(); ++i) {
    out.push_back(StripPoint{xy[i].x, xy[i].y, i, 0, strength, strength});
  }
  return out;
}

TEST(EdgeLineFit, OnePointHasAPositionOnly) {
  const EdgeOccurrence o = fit_edge_occurrence(points_at({{4, 7}}), 0, 10);
  EXPECT_FALSE(o.line_angle);
  EXPECT_FALSE(o.start);
  EXPECT_FALSE(o.straightness);
  EXPECT_TRUE(o.residuals.empty());
  EXPECT_EQ(o.position, (Point{4, 7}));
}

TEST(EdgeLineFit, TwoPointsHaveALineAndNoStraightness) {
  const EdgeOccurrence o = fit_edge_occurrence(points_at({{10, 0}, {10, 20}}), 0, 10);
  ASSERT_TRUE(o.line_angle && o.start && o.end);
  EXPECT_FALSE(o.straightness);
  ASSERT_EQ(o.residuals.size(), 2u);
  EXPECT_NEAR(o.residuals[0], 0, 1e-12);
  EXPECT_NEAR(o.residuals[1], 0, 1e-12);
  EXPECT_NEAR(o.position.x, 10, 1e-12);
  EXPECT_NEAR(o.position.y, 10, 1e-12);
}

TEST(EdgeLineFit, FarPointIsDroppedAndTheLineRefitted) {
  std::vector<Point> xy;
  for (int y = 0; y <= 50; y += 10) xy.push_back({0, static_cast<double>(y)});
  xy.push_back({8, 25});
  const EdgeOccurrence o = fit_edge_occurrence(points_at(xy), 0, 5);
  ASSERT_TRUE(o.line_angle);
  EXPECT_NEAR(std::fabs(*o.line_angle), 90, 1e-9);
  EXPECT_EQ(o.points.size(), 6u);
  ASSERT_TRUE(o.straightness);
  EXPECT_NEAR(*o.straightness, 0, 1e-9);
  EXPECT_NEAR(o.position.x, 0, 1e-9);
  EXPECT_NEAR(o.position.y, 25, 1e-9);
}

// Only one point lies near the first line, so all three are kept with that fit.
TEST(EdgeLineFit, TooFewSurvivorsKeepsEveryPoint) {
  const EdgeOccurrence o = fit_edge_occurrence(points_at({{0, 0}, {20, 0}, {10, 30}}), 0, 5);
  ASSERT_TRUE(o.line_angle);
  EXPECT_NEAR(std::fabs(*o.line_angle), 90, 1e-9);
  ASSERT_EQ(o.residuals.size(), 3u);
  EXPECT_NEAR(std::fabs(o.residuals[0]), 10, 1e-9);
  EXPECT_NEAR(o.residuals[0] + o.residuals[1], 0, 1e-9);
  EXPECT_NEAR(o.residuals[2], 0, 1e-9);
  ASSERT_TRUE(o.straightness);
  EXPECT_NEAR(*o.straightness, 8.165, 1e-3);
}

// The bright side lies to the right walking from start to end, whichever way the box crosses.
TEST(EdgeLineFit, OrientationFollowsTheBrightSide) {
  struct Case {
    double box_angle, strength, angle;
    bool start_below;
  };
  const Case cases[] = {{0, +1, 90, true}, {180, -1, 90, true}, {0, -1, -90, false}};
  const std::vector<Point> vertical = {{10, 0}, {10, 10}, {10, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box_angle);
    const EdgeOccurrence o = fit_edge_occurrence(points_at(vertical, c.strength), c.box_angle, 10);
    ASSERT_TRUE(o.line_angle && o.start && o.end);
    EXPECT_NEAR(oriented_edge_angle(*o.line_angle, c.box_angle, 3 * c.strength), c.angle, 1e-9);
    EXPECT_EQ(o.start->y > o.end->y, c.start_below);
  }
  // Either fitted direction of one line gives the same oriented angle.
  for (double line : {90.0, -90.0}) {
    EXPECT_DOUBLE_EQ(oriented_edge_angle(line, 0, 1), 90);
  }
  EXPECT_NEAR(oriented_edge_angle(-60, 30, 5), 120, 1e-9);
  EXPECT_NEAR(oriented_edge_angle(-60, 30, -5), -60, 1e-9);
  EXPECT_NEAR(oriented_edge_angle(-60, 30, 0), -60, 1e-9);  // a zero sum counts as not rising
}

}  // namespace
}  // namespace velmor::nodes::edge_finder
