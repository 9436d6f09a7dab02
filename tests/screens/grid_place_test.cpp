// Places on the grid: overlap and fit without overflow, and the search for a free place.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "screens/view_reader.hpp"

namespace velmor::screens {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(GridPlace, OverlapIsSharingACellEvenAtTheEdgesOfTheRange) {
  const GridPlace a{.col = 0, .row = 0, .w = 8, .h = 4};
  EXPECT_TRUE(places_overlap(a, GridPlace{.col = 7, .row = 3, .w = 2, .h = 2}));
  EXPECT_FALSE(places_overlap(a, GridPlace{.col = 8, .row = 0, .w = 6, .h = 2}));
  EXPECT_FALSE(places_overlap(a, GridPlace{.col = 0, .row = 4, .w = 6, .h = 2}));
  const GridPlace far{.col = kMax, .row = kMax, .w = kMax, .h = kMax};
  EXPECT_TRUE(places_overlap(far, far));
  EXPECT_FALSE(places_overlap(far, a));
  const GridPlace below{.col = kMin, .row = kMin, .w = kMax, .h = kMax};
  EXPECT_FALSE(places_overlap(below, a));
}

TEST(GridPlace, OnGridNeedsWholeCellsInside) {
  EXPECT_TRUE(place_on_grid({.col = 18, .row = 0, .w = 6, .h = 2}, 24, 12));
  EXPECT_FALSE(place_on_grid({.col = 20, .row = 0, .w = 6, .h = 2}, 24, 12));
  EXPECT_FALSE(place_on_grid({.col = 0, .row = 0, .w = 0, .h = 2}, 24, 12));
  EXPECT_FALSE(place_on_grid({.col = -1, .row = 0, .w = 1, .h = 1}, 24, 12));
  EXPECT_FALSE(place_on_grid({.col = 1, .row = 0, .w = kMax, .h = 1}, 24, 12));
  EXPECT_FALSE(place_on_grid({.col = 0, .row = kMax, .w = 1, .h = kMax}, 24, kMax));
  EXPECT_TRUE(place_on_grid({.col = 0, .row = kMax - 1, .w = 1, .h = 1}, 24, kMax));
}

struct FreeCase {
  std::vector<GridPlace> taken;
  std::int64_t w, h, rows;
  GridPlace expected;
};

TEST(FirstFreePlace, FindsTheFirstFreeCandidateRowsOuter) {
  const FreeCase cases[] = {
      {{}, 6, 2, 12, {0, 0, 6, 2}},
      {{{0, 0, 8, 4}}, 6, 2, 12, {8, 0, 6, 2}},
      {{{0, 0, 8, 4}}, 30, 2, 12, {0, 4, 24, 2}},
      {{}, 30, 20, 12, {0, 0, 24, 12}},
      {{{0, 0, 24, 12}}, 6, 2, 12, {0, 0, 6, 2}},  // full: the fallback
      {{{0, 0, 20, 2}, {22, 0, 2, 2}}, 3, 1, 12, {0, 2, 3, 1}},
      {{{0, 0, 20, 2}, {22, 0, 2, 2}}, 2, 1, 12, {20, 0, 2, 1}},
      {{{5, 0, 1, 1}}, 6, 2, 1, {6, 0, 6, 1}},    // h narrowed to the rows
      {{{0, 0, 1, 1}}, 6, 2, -1, {0, 0, 6, -1}},  // rows − h' negative
      // A place far down the range: the sums would overflow in 64 bits.
      {{{0, 9223372036854775800, 24, 10}}, 6, 2, kMax, {0, 0, 6, 2}},
      {{{0, 0, 24, 9223372036854775800}}, 6, 2, kMax, {0, 9223372036854775800, 6, 2}},
      {{{0, 0, kMax, kMax}}, 6, 2, kMax, {0, 0, 6, 2}},
  };
  for (const FreeCase& c : cases) {
    const GridPlace got = first_free_place(c.taken, c.w, c.h, c.rows);
    EXPECT_EQ(got.col, c.expected.col) << c.w << "x" << c.h << " rows " << c.rows;
    EXPECT_EQ(got.row, c.expected.row) << c.w << "x" << c.h << " rows " << c.rows;
    EXPECT_EQ(got.w, c.expected.w);
    EXPECT_EQ(got.h, c.expected.h);
  }
}

// A full-height place over a huge screen: the plain walk would visit 10^18 rows; the search jumps
// to where the place ends and answers at once.
TEST(FirstFreePlace, HugeRowsWithAFullHeightPlaceAnswersAtOnce) {
  const std::int64_t rows = 1'000'000'000'000'000'000;
  const std::vector<GridPlace> taken{{0, 0, 24, rows}};
  const GridPlace got = first_free_place(taken, 6, 2, rows);
  EXPECT_EQ(got.col, 0);
  EXPECT_EQ(got.row, 0);
  const std::vector<GridPlace> split{{0, 0, 10, rows}, {10, 0, 14, rows - 5}};
  const GridPlace below = first_free_place(split, 6, 2, rows);
  EXPECT_EQ(below.col, 10);
  EXPECT_EQ(below.row, rows - 5);
}

}  // namespace
}  // namespace velmor::screens
