#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/blob/centreline_helpers.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// A grid drawn in text ('#' a set cell); the margin is part of the drawing.
struct Grid {
  std::vector<std::uint8_t> cells;
  std::size_t stride = 0;

  std::size_t at(std::size_t column, std::size_t row) const { return row * stride + column; }
};

Grid grid(const std::vector<std::string>& rows) {
  Grid g;
  g.stride = rows.front().size();
  for (const std::string& row : rows) {
    for (char c : row) g.cells.push_back(c == '#' ? 1 : 0);
  }
  return g;
}

TEST(CentrelineHelpers, AStraightLineRunsEndToEnd) {
  const Grid g = grid({".......", ".#####.", "......."});
  const CentrelineSearch search = centreline_farthest(g.cells, g.stride, g.at(1, 1));
  EXPECT_EQ(search.farthest, g.at(5, 1));
  const std::vector<std::size_t> route = centreline_route(search, search.farthest);
  EXPECT_EQ(route,
            (std::vector<std::size_t>{g.at(5, 1), g.at(4, 1), g.at(3, 1), g.at(2, 1), g.at(1, 1)}));
  // Cells are pixel centres of a box whose top-left pixel is (10, 20).
  const std::vector<Point> points = centreline_path_points(route, g.stride, 10, 20);
  EXPECT_EQ(points.front(), (Point{14.5, 20.5}));
  EXPECT_EQ(points.back(), (Point{10.5, 20.5}));
}

TEST(CentrelineHelpers, TiesGoToTheSmallestIndex) {
  // From the foot of a T's stem both ends of its bar lie 34 away: the left one is taken.
  const Grid t = grid({".......", ".#####.", "...#...", "...#...", "......."});
  EXPECT_EQ(centreline_farthest(t.cells, t.stride, t.at(3, 3)).farthest, t.at(1, 1));
  // A T upside down: the ends lie on the lower row, the left one first again.
  const Grid down = grid({".......", "...#...", "...#...", ".#####.", "......."});
  EXPECT_EQ(centreline_farthest(down.cells, down.stride, down.at(3, 1)).farthest, down.at(1, 3));
}

TEST(CentrelineHelpers, ADiagonalStepBeatsTwoStraightOnes) {
  const Grid g = grid({".....", ".##..", "..#..", "....."});
  const CentrelineSearch search = centreline_farthest(g.cells, g.stride, g.at(1, 1));
  EXPECT_EQ(search.farthest, g.at(2, 2));
  EXPECT_EQ(search.predecessor(g.at(2, 2)), g.at(1, 1));
}

TEST(CentrelineHelpers, OneAndTwoCells) {
  const Grid one = grid({"...", ".#.", "..."});
  const CentrelineSearch alone = centreline_farthest(one.cells, one.stride, one.at(1, 1));
  EXPECT_EQ(alone.farthest, one.at(1, 1));
  EXPECT_EQ(alone.reached(), 0u);
  EXPECT_FALSE(alone.predecessor(one.at(1, 1)).has_value());
  EXPECT_EQ(centreline_route(alone, alone.farthest).size(), 1u);

  const Grid two = grid({"....", ".##.", "...."});
  const CentrelineSearch pair = centreline_farthest(two.cells, two.stride, two.at(1, 1));
  EXPECT_EQ(centreline_route(pair, pair.farthest),
            (std::vector<std::size_t>{two.at(2, 1), two.at(1, 1)}));
}

TEST(CentrelineHelpers, SmoothingAveragesTheInputPoints) {
  EXPECT_EQ(smooth_centreline({}), std::vector<Point>{});
  EXPECT_EQ(smooth_centreline({{1, 2}}), (std::vector<Point>{{1, 2}}));
  EXPECT_EQ(smooth_centreline({{1, 2}, {5, 6}}), (std::vector<Point>{{1, 2}, {5, 6}}));
  EXPECT_EQ(smooth_centreline({{0, 0}, {3, 3}, {6, 0}}),
            (std::vector<Point>{{0, 0}, {3, 1}, {6, 0}}));
  // Windows of 1, 3, 5 and 7 points over the input, never over points already smoothed.
  std::vector<Point> line;
  for (int i = 0; i < 9; ++i) line.push_back({static_cast<double>(i * i), 0});
  const std::vector<Point> smoothed = smooth_centreline(line);
  EXPECT_EQ(smoothed[0].x, 0);
  EXPECT_EQ(smoothed[1].x, (0 + 1 + 4) / 3.0);
  EXPECT_EQ(smoothed[2].x, (0 + 1 + 4 + 9 + 16) / 5.0);
  EXPECT_EQ(smoothed[4].x, (1 + 4 + 9 + 16 + 25 + 36 + 49) / 7.0);
  EXPECT_EQ(smoothed[8].x, 64);
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
