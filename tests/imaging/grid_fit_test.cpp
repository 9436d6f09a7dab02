/*
 * Recovers the row and column of loose dots, pairs them with their places on a regular grid and
 * fits a projective map between the two. The dots are synthetic and shuffled, and each keeps the
 * cell it was made from at the same index, so an arrangement is checked by comparing the two cell
 * lists directly. Arrangement comes first, since pairing needs its cells and the map is fitted to
 * the pairs. Sets that cannot be arranged or mapped give an empty result, while an error that
 * cannot be measured is infinite.
 */
#include "imaging/grid_fit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <vector>

namespace velmor::imaging {
namespace {

constexpr double kPi = 3.14159265358979323846;
using Cell = std::pair<std::int32_t, std::int32_t>;

// The dots of a columns x rows grid `pitch` apart, turned by `degrees` about its middle, without
// the dots in `missing`, in a shuffled order; with the cell each dot was made from.
struct Dots {
  std::vector<Point> points;
  std::vector<Cell> cells;
};

Dots grid_dots(int columns, int rows, double pitch, double degrees, std::set<Cell> missing = {},
               unsigned seed = 1) {
  const double a = degrees * kPi / 180;
  Dots dots;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (missing.count({c, r})) continue;
      // Offsets are taken from the grid's middle so that the turn leaves it at (300, 200): three
      // columns 40 apart give x = -40, 0 and 40.
      const double x = (c - (columns - 1) / 2.0) * pitch, y = (r - (rows - 1) / 2.0) * pitch;
      dots.points.push_back(
          {300 + x * std::cos(a) - y * std::sin(a), 200 + x * std::sin(a) + y * std::cos(a)});
      dots.cells.push_back({c, r});
    }
  }
  // Points and cells are reordered through one shuffled index list, which keeps each dot beside
  // its cell; shuffling the two separately would break the pairing.
  std::vector<std::size_t> order(dots.points.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  Dots shuffled;
  for (std::size_t i : order) {
    shuffled.points.push_back(dots.points[i]);
    shuffled.cells.push_back(dots.cells[i]);
  }
  return shuffled;
}

TEST(GridFit, ArrangesDotsIntoRowsAndColumns) {
  struct Case {
    const char* name;
    int columns, rows;
    double degrees;
    std::set<Cell> missing;
    bool arranges;
  };
  // A hole at a corner, on an edge or inside is tolerated, but not the one directly right of the
  // middle dot (2, 2). A single row gives no second direction to build a grid from.
  const Case cases[] = {
      {"3 x 3 turned left", 3, 3, 4, {}, true},
      {"3 x 3 turned right", 3, 3, -4, {}, true},
      {"6 x 5 missing a corner", 6, 5, 2, {{0, 0}}, true},
      {"6 x 5 missing on an edge", 6, 5, -2, {{3, 0}}, true},
      {"6 x 5 missing inside", 6, 5, 1, {{4, 3}}, true},
      {"5 x 5 missing next to the start", 5, 5, 0, {{3, 2}}, false},
      {"a single row", 6, 1, 0, {}, false},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      const Dots dots = grid_dots(c.columns, c.rows, 40, c.degrees, c.missing, seed);
      const auto grid = arrange_points_in_grid(dots.points);
      ASSERT_EQ(grid.has_value(), c.arranges) << c.name;
      if (!grid) continue;
      EXPECT_EQ(grid->columns, c.columns) << c.name;
      EXPECT_EQ(grid->rows, c.rows) << c.name;
      // Column 0 leftmost and row 0 topmost: the cells are those the dots were made from.
      EXPECT_EQ(grid->cells, dots.cells) << c.name;
    }
  }
  // Two dots in one place, and a stray dot the walk never reaches.
  Dots twice = grid_dots(4, 4, 40, 0);
  // The copy would have to share a cell with the dot it repeats.
  twice.points.push_back(twice.points[5]);
  EXPECT_FALSE(arrange_points_in_grid(twice.points));
  Dots stray = grid_dots(4, 4, 40, 0);
  // An offset of (17, 23) is about half the pitch of 40 each way, so this dot matches no cell.
  stray.points.push_back({stray.points[0].x + 17, stray.points[0].y + 23});
  EXPECT_FALSE(arrange_points_in_grid(stray.points));
  EXPECT_FALSE(arrange_points_in_grid({{0, 0}, {40, 0}, {0, 40}}));
  EXPECT_FALSE(arrange_points_in_grid(
      {{0, 0}, {40, 0}, {0, 40}, {40, std::numeric_limits<double>::infinity()}}));
}

TEST(GridFit, LargeGridArrangesAsTheWalkSays) {
  // At 1.5 degrees a row of 80 dots drops 79 x 12 x sin(1.5) = 25 px, about two pitches, so
  // sorting by y alone would mix the rows.
  const Dots dots = grid_dots(80, 50, 12, 1.5, {{7, 9}, {60, 30}});
  const auto grid = arrange_points_in_grid(dots.points);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->columns, 80);
  EXPECT_EQ(grid->rows, 50);
  EXPECT_EQ(grid->cells, dots.cells);
}

TEST(GridFit, PairsMapsAndResiduals) {
  GridArrangement grid{{{2, 1}, {0, 0}, {1, 1}}, 3, 2};
  const auto pairs = pair_points_with_grid(grid, {{7, 8}, {1, 2}}, 5);
  ASSERT_EQ(pairs.size(), 2u);  // as many as both have
  EXPECT_EQ(pairs[0].source, (Point{7, 8}));
  EXPECT_EQ(pairs[0].target, (Point{10, 5}));
  EXPECT_EQ(pairs[1].target, (Point{0, 0}));

  const std::vector<PointPair> square = {
      {{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{1, 1}, {1, 1}}, {{0, 1}, {0, 1}}};
  const auto identity = fit_projective_map(square);
  ASSERT_TRUE(identity);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(identity->m[r][c], r == c ? 1 : 0, 1e-12);
  EXPECT_EQ(identity->m[2][2], 1.0);
  EXPECT_NEAR(projective_rms_error(*identity, square), 0, 1e-12);
  EXPECT_FALSE(fit_projective_map({square[0], square[1], square[2]}));
  // Four sources on one line cannot map to the corners of a square, so there are enough pairs but
  // no solution.
  EXPECT_FALSE(
      fit_projective_map({{{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{2, 0}, {1, 1}}, {{3, 0}, {0, 1}}}));

  // A perspective map recovered from the dots of a grid, with its residual.
  Transform h;
  h.m = {{{0.9, 0.05, 12}, {-0.04, 1.1, -7}, {1e-4, -2e-4, 1}}};
  const Dots dots = grid_dots(7, 6, 30, 3);
  const auto arranged = arrange_points_in_grid(dots.points);
  ASSERT_TRUE(arranged);
  std::vector<PointPair> mapped;
  for (const PointPair& p : pair_points_with_grid(*arranged, dots.points, 2.5)) {
    const Point residual = map_residual(h, p.target, {0, 0});  // h applied to the target place
    // The mapped place is the source and the grid place the target, so the fit recovers the
    // inverse of `h`.
    mapped.push_back({residual, p.target});
  }
  const auto fitted = fit_projective_map(mapped);
  ASSERT_TRUE(fitted);
  EXPECT_NEAR(projective_rms_error(*fitted, mapped), 0, 1e-9);
  std::vector<PointPair> off = mapped;
  // One target of 42 moves by 3, so against the unchanged map the RMS becomes sqrt(9 / 42) = 0.46.
  off[0].target.x += 3;
  EXPECT_GT(projective_rms_error(*fitted, off), 0.1);

  // No pairs means infinite error rather than zero, so an untested map never looks perfect.
  EXPECT_EQ(projective_rms_error(*identity, {}), std::numeric_limits<double>::infinity());
  Transform horizon;
  // The second pair maps exactly, yet one point on the horizon is enough to make the whole error
  // infinite.
  horizon.m = {{{1, 0, 0}, {0, 1, 0}, {1, 0, -2}}};  // w = 0 at x = 2
  EXPECT_EQ(projective_rms_error(horizon, {{{2, 5}, {0, 0}}, {{0, 0}, {0, 0}}}),
            std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace velmor::imaging
