// Checkerboard corners on drawn boards: accuracy on clean, turned, tilted, bent and noisy boards,
// the numbering, and each refusal.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/checkerboard.hpp"
#include "imaging/grid_fit.hpp"
#include "synthetic_board.hpp"

namespace velmor::imaging {
namespace {

using testing::BoardScene;
using testing::similarity;

// RMS distance of every found corner from the true corner of its (column, row), reading the grid
// either way round.
double corner_rms(const BoardScene& s, const BoardCorners& found) {
  double sum = 0;
  // The mean runs over the corners that were found, so a missing corner does not raise it; callers
  // check the count separately. With no corners it is 0/0, a NaN, which fails an upper-limit
  // check.
  for (std::size_t i = 0; i < found.points.size(); ++i) {
    auto [c, r] = found.grid[i];
    // A board reported as 6 across has its columns and rows exchanged against the scene, so cell
    // (5, 8) is compared with the true corner (8, 5).
    if (found.grid_columns != s.columns) std::swap(c, r);
    const Point t = testing::true_corner(s, c, r);
    sum += std::pow(found.points[i].x - t.x, 2) + std::pow(found.points[i].y - t.y, 2);
  }
  return std::sqrt(sum / static_cast<double>(found.points.size()));
}

// `max_rms` is in pixels and is set per scene, because noise and edges off the pixel grid cost
// accuracy.
struct SceneCase {
  const char* name;
  BoardScene scene;
  double max_rms;
};

// Fields not set here keep the defaults of BoardScene, which give the board of 9 x 6 inner corners
// that the tests ask for.
BoardScene scene(Transform t, double k1 = 0, double noise = 0) {
  BoardScene s;
  s.board_to_pixel = t;
  s.k1 = k1;
  s.noise = noise;
  return s;
}

Transform tilted() {
  // A board seen at an angle: its far side shorter than its near side.
  Transform h = similarity(40, 5, 130, 80);
  // Non-zero terms in the bottom row make the divisor change with the place on the board, so the
  // squares are no longer all the same size, as they are under a plain similarity.
  h.m[2][0] = 0.0004;
  h.m[2][1] = 0.0002;
  return h;
}

TEST(Checkerboard, FindsEveryCornerToAFractionOfAPixel) {
  const SceneCase cases[] = {
      {"square on", scene(similarity(40, 0, 120, 90)), 0.05},
      // Edges a third of a pixel off the pixel grid, square on: the gradient centroid of a
      // straight edge is biased by a few hundredths of a pixel there.
      {"square on, off the grid", scene(similarity(40, 0, 120.3, 90.3)), 0.12},
      {"turned", scene(similarity(38, 17, 180, 60)), 0.05},
      {"tilted", scene(tilted()), 0.05},
      {"bent", scene(similarity(40, 3, 120, 90), -0.05), 0.05},
      {"noisy", scene(similarity(40, 8, 130, 80), 0, 4), 0.15},
  };
  for (const SceneCase& c : cases) {
    const auto found = find_board_corners(testing::draw_board(c.scene), 9, 6);
    ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().text();
    // 9 x 6 inner corners make 54. This is checked next to the RMS because the RMS alone would
    // accept a partial set of well-placed corners.
    EXPECT_EQ(found.value().points.size(), 54u) << c.name;
    EXPECT_LE(corner_rms(c.scene, found.value()), c.max_rms) << c.name;
    // The tolerance of 4 px also covers the turned board, which is drawn at 38 px a square.
    EXPECT_NEAR(found.value().square_px, 40, 4) << c.name;
  }
}

TEST(Checkerboard, NumbersColumnsAlongXAndRowsDownAndAcceptsTheSwappedSize) {
  const BoardScene s = scene(similarity(40, 0, 120, 90));
  const auto found = find_board_corners(testing::draw_board(s), 9, 6);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(found.value().grid_columns, 9u);
  EXPECT_EQ(found.value().grid_rows, 6u);
  for (std::size_t i = 0; i < found.value().points.size(); ++i) {
    // Unlike in corner_rms, nothing is swapped here, so the numbering itself is under test: a
    // transposed or reversed grid would land whole squares away.
    const auto [c, r] = found.value().grid[i];
    const Point t = testing::true_corner(s, c, r);
    EXPECT_NEAR(found.value().points[i].x, t.x, 0.2);
    EXPECT_NEAR(found.value().points[i].y, t.y, 0.2);
  }
  // The same board asked for as 6 x 9 is found as it lies: 9 across, 6 down.
  const auto swapped = find_board_corners(testing::draw_board(s), 6, 9);
  ASSERT_TRUE(swapped.ok()) << swapped.error().text();
  EXPECT_EQ(swapped.value().grid_columns, 9u);
  EXPECT_EQ(swapped.value().grid_rows, 6u);
}

// A Mono8 frame takes one byte a pixel, so the buffer holds w * h bytes; widening `w` first keeps
// the product out of 32-bit arithmetic.
Frame flat(std::uint32_t w, std::uint32_t h, std::uint8_t level) {
  return Frame::create(w, h, FrameFormat::Mono8,
                       std::vector<std::uint8_t>(std::size_t{w} * h, level))
      .value();
}

TEST(Checkerboard, RefusesWithTheSentenceForWhatWasSeen) {
  const Frame board = testing::draw_board(scene(similarity(40, 0, 120, 90)));
  EXPECT_EQ(find_board_corners(board, 1, 6).error().text(),
            "a checkerboard needs at least 2 x 2 inner corners to have rows and columns at all; "
            "got 1 x 6. Count the corners where four squares meet, not the squares.");
  // This frame is also without contrast, yet the answer is about size: the size refusal takes
  // precedence.
  EXPECT_EQ(find_board_corners(flat(15, 200, 0), 9, 6).error().text(),
            "a 15 x 200 frame is too small to hold a board");
  EXPECT_EQ(find_board_corners(flat(64, 64, 90), 9, 6).error().text(),
            "this frame has no contrast to find a board in: 96% of it lies within 0 grey levels. "
            "Check the exposure and that the board is in view.");
  EXPECT_EQ(find_board_corners(board, 9, 7).error().text(),
            "found 54 of the 63 inner corners a 9 x 7 board has. The whole board must be in the "
            "frame and evenly lit: with corners missing, the rest cannot be numbered without "
            "guessing which are gone.");
  EXPECT_EQ(find_board_corners(board, 8, 6).error().text(),
            "found 54 corners where a 8 x 6 board has 48. Something else in the frame looks like a "
            "corner where four squares meet, or the board has more corners than --checkerboard "
            "says: count the corners inside the board, not the squares.");
  // 27 x 2 is also 54, so the count matches and only the shape of the arranged grid can reveal the
  // wrong size.
  EXPECT_EQ(find_board_corners(board, 27, 2).error().text(),
            "the corners found make a 9 x 6 grid, not the 27 x 2 that was asked for. Count the "
            "corners where four squares meet.");
}

TEST(Checkerboard, SquaresTooSmallAndNoSaddleAreRefused) {
  BoardScene small = scene(similarity(6, 0, 10, 10));
  // Squares of 6 px lie below the 8 px limit; ten by seven of them span only 60 x 42 px, so a
  // small frame is enough.
  small.width = 80;
  small.height = 62;
  const std::string text = find_board_corners(testing::draw_board(small), 9, 6).error().text();
  // `rfind` from position 0 tests for a prefix. The measured size that follows is left open, as it
  // is an estimate from the picture.
  EXPECT_EQ(text.rfind("the board's squares are about ", 0), 0u) << text;
  EXPECT_NE(text.find(" px across on this frame, and a corner is placed to a fraction of a pixel "
                      "only from squares of at least 8 px. Move the camera closer"),
            std::string::npos)
      << text;
  // Half dark, half light along a straight edge: contrast, but no saddle anywhere.
  std::vector<std::uint8_t> px(64 * 64);
  // `i % 64` is the column, so columns 0 to 31 are dark and 32 to 63 light in each row.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 64) < 32 ? 20 : 220;
  EXPECT_EQ(find_board_corners(Frame::create(64, 64, FrameFormat::Mono8, px).value(), 9, 6)
                .error()
                .text(),
            "no 9 x 6 checkerboard in this frame: 0 place(s) look like a corner where four squares "
            "meet. Check that the board is in view, lit evenly, and in focus.");
}

TEST(GridArrangement, OrdersATurnedGridAndRefusesAStrayOrALine) {
  std::vector<Point> points;
  const Transform t = similarity(40, 4, 100, 100);
  // The bottom row goes in first, so the input order differs from the numbering and the
  // arrangement has to come from the positions.
  for (int r = 2; r >= 0; --r)
    for (int c = 0; c < 3; ++c) points.push_back(transform_apply(t, Point{double(c), double(r)}));
  const auto grid = arrange_points_in_grid(points);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->columns, 3);
  EXPECT_EQ(grid->rows, 3);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(grid->cells[i].first, static_cast<int>(i % 3));
    // Cells stay in input order: point 0 is column 0 of row 2, and point 4 is column 1 of row 2 -
    // 1 = 1.
    EXPECT_EQ(grid->cells[i].second, 2 - static_cast<int>(i / 3));
  }
  points.push_back(Point{400, 400});  // a stray point the walk never reaches
  EXPECT_FALSE(arrange_points_in_grid(points));
  EXPECT_FALSE(arrange_points_in_grid({{0, 0}, {10, 0}, {20, 0}, {30, 0}}));
  // Two points at the same place cannot both have a cell of their own.
  EXPECT_FALSE(arrange_points_in_grid({{0, 0}, {0, 0}, {10, 0}, {0, 10}}));
}

TEST(ProjectiveMap, FitsExactPairsAndRefusesDegenerateOnes) {
  const std::vector<PointPair> square = {
      {{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}};
  const auto identity = fit_projective_map(square);
  ASSERT_TRUE(identity);
  // Comparing the entries directly also requires the scale to be fixed with the last entry at 1,
  // since any multiple of the matrix describes the same map.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(identity->m[r][c], r == c ? 1 : 0, 1e-12);
  // A projective map has eight degrees of freedom and each pair fixes two, so three pairs leave it
  // undetermined.
  EXPECT_FALSE(fit_projective_map({square[0], square[1], square[2]}));
  // The four sources lie on one line while their targets are the corners of a square; a projective
  // map keeps lines straight, so no invertible one fits.
  EXPECT_FALSE(
      fit_projective_map({{{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{2, 0}, {0, 1}}, {{3, 0}, {1, 1}}}));
}

}  // namespace
}  // namespace velmor::imaging
