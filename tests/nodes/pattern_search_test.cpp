/*
 * Checks the steps of a pattern search without matching real pictures: moving blocks and windows
 * between sizes, dropping candidates by score or region, putting results in a repeatable order,
 * and scanning one angle over several windows. Positions count from the search area's origin, and
 * one pixel at level n stands for a block of 2^n by 2^n full-size pixels. The angle scan gets its
 * candidates from a stub's table and hands its limits to a recorder, so the expected lists follow
 * from the inputs alone. The helpers that list model sizes, warnings and occurrence values are
 * checked last, on plain structs and ints.
 */
#include "nodes/pattern/pattern_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nodes/pattern/pattern_lists.hpp"

namespace velmor::nodes::pattern_match {
namespace {

// A rectangle holding the pixel centres of columns x0 to x1 - 1 and rows y0 to y1 - 1.
Region pixel_box(double x0, double y0, double x1, double y1) {
  Region region;
  // Pixel centres lie at half coordinates, so each side is drawn in by a quarter pixel to keep
  // centres off the edges. Columns 14 to 19 give a box from 14.25 to 19.75 around the centres 14.5
  // to 19.5.
  region.shapes.push_back(
      {ShapeOp::Add, Rect{{(x0 + x1) / 2, (y0 + y1) / 2}, x1 - x0 - 0.5, y1 - y0 - 0.5, 0.0}});
  return region;
}

TEST(PatternSearch, BlockTouchesRegion) {
  // Region: columns 14 to 19, rows 0 to 9 of the search area; bounds stop at column 12.
  const Region here = pixel_box(14, 0, 20, 10);
  const Region moved = pixel_box(114, 50, 120, 60);  // the same for an area at (100, 50)
  struct Case {
    std::int64_t x, y;
    unsigned level;
    bool want;
  };
  // A block passes when it overlaps the bounds and also the region, even if no single pixel lies
  // in both. Block 1 at level 3 covers columns 8 to 15: it meets the bounds at 8 to 12 and the
  // region at 14 and 15.
  const Case cases[] = {
      {13, 2, 0, false},  // past the bounds
      {11, 2, 0, false},  // in the bounds, not in the region
      {3, 0, 2, true},   // block 12..15 overlaps the bounds; only its outside part is in the region
      {4, 0, 2, false},  // block 16..19 lies wholly outside the bounds, though in the region
      {3, 3, 2, false},  // rows 12..15 past the region
      {1, 0, 3, true},   // block 8..15
      {-1, 0, 2, false},  // block -4..-1 before the bounds
  };
  for (const Case& c : cases) {
    // The blocks and bounds stay the same while the region and the origin move together by (100,
    // 50). If the origin were not added before the region test, the cases that want true would
    // fail on the moved region.
    for (const auto& [region, ox, oy] : {std::tuple{&here, std::int64_t{0}, std::int64_t{0}},
                                         std::tuple{&moved, std::int64_t{100}, std::int64_t{50}}}) {
      const SearchBounds bounds{0, 12, 0, 40, region, ox, oy};
      EXPECT_EQ(block_touches_region(c.x, c.y, c.level, bounds), c.want)
          << c.x << "," << c.y << " at level " << c.level << " origin " << ox;
    }
  }
  const SearchBounds huge{std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max(),
                          0,
                          40,
                          &here,
                          0,
                          0};
  // Column 2^61 at level 4 starts at 2^61 x 16 = 2^65, beyond 64 bits. Wrapped, it would become
  // block 0 to 15, which does touch the region at columns 14 and 15, so an unchecked shift would
  // answer true.
  EXPECT_FALSE(block_touches_region(std::int64_t{1} << 61, 0, 4, huge));  // no such block
}

TEST(PatternSearch, WindowsAtLevelShiftTowardMinusInfinity) {
  // Corners go in as x, y, x, y and come out as both x limits, then both y limits. At level 2 from
  // origin (100, 10), x 97 to 105 becomes -3 to 5 and then -1 to 1. Cutting toward zero would turn
  // -3 / 4 into 0 and lose the column left of the origin.
  const FullSizeWindow windows[] = {{97, 10, 105, 17}, {100, 8, 131, 40}};
  EXPECT_EQ(windows_at_level(windows, 100, 10, 2),
            (std::vector<imaging::LevelWindow>{{-1, 1, 0, 1}, {0, 7, -1, 7}}));
  EXPECT_EQ(windows_at_level(windows, 0, 0, 0),
            (std::vector<imaging::LevelWindow>{{97, 105, 10, 17}, {100, 131, 8, 40}}));
}

TEST(PatternSearch, ScoredCandidatesAndGathering) {
  const Region region = pixel_box(0, 0, 8, 8);
  const SearchBounds bounds{0, 100, 0, 100, &region, 0, 0};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Items and answers pair up by position, and an answer's flag says whether it has a score at
  // all. The last item passes with exactly 50, so the minimum itself is enough.
  const ScoringItem items[] = {{1, 1, 0}, {2, 1, 1}, {3, 1, 2}, {1, 2, 3}, {5, 5, 4}, {2, 2, 5}};
  const ScoreAnswer answers[] = {{true, 60},   {false, 90}, {true, nan},
                                 {true, 49.9}, {true, 80},  {true, 50}};
  // At level 1: absent, NaN and below 50 fail; (5, 5) covers pixels 10..11, outside the region.
  EXPECT_EQ(keep_scored_candidates(items, answers, 50.0, 1, bounds),
            (std::vector<imaging::Candidate>{{1, 1, 0, 60}, {2, 2, 5, 50}}));
  // No score compares as at least NaN, so a NaN minimum keeps nothing rather than everything.
  EXPECT_TRUE(keep_scored_candidates(items, answers, nan, 1, bounds).empty());

  const std::vector<std::vector<imaging::Candidate>> lists = {
      {{3, 3, 0, 10}, {9, 0, 0, 20}, {0, 0, 0, 30}}, {}, {{7, 7, 2, 40}, {8, 8, 2, 50}}};
  // The lists are joined in their own order without sorting by score. At level 0 a position is a
  // single pixel, so (9, 0) and (8, 8) fall outside columns and rows 0 to 7.
  EXPECT_EQ(gather_in_region(lists, 0, bounds),
            (std::vector<imaging::Candidate>{{3, 3, 0, 10}, {0, 0, 0, 30}, {7, 7, 2, 40}}));
}

TEST(PatternSearch, OrdersAreStableUnderTheTotalOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<imaging::Candidate> scored;
  const double scores[] = {1.0, -nan, 0.0, nan, -0.0, 1.0, inf, -inf};
  // The third field carries the starting index, which lets the sorted list show where each score
  // came from.
  for (std::size_t i = 0; i < std::size(scores); ++i) scored.push_back({0, 0, i, scores[i]});
  sort_score_order(scored);
  std::vector<std::uint64_t> order;
  for (const imaging::Candidate& c : scored) order.push_back(c.angle_entry);
  // Highest first, with NaN placed by its sign: positive NaN above infinity, negative NaN below
  // minus infinity. Plain comparison gives NaN no fixed place and calls 0.0 and -0.0 equal. The
  // two scores of 1.0 keep their order, 0 before 5.
  EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 6, 0, 5, 2, 4, 7, 1}));

  const double angles[] = {10.0, -0.0, 0.0, -5.0, 0.0, -0.0};
  std::vector<std::size_t> indices = {0, 1, 2, 3, 4, 5};
  sort_angle_order(indices, angles);
  // Angles rise instead, so -0.0 comes before 0.0. Only the indices move; each one looks up its
  // angle in the untouched array.
  EXPECT_EQ(indices, (std::vector<std::size_t>{3, 1, 5, 2, 4, 0}));

  struct Occurrence {
    int produced;
    double ranking;
  };
  std::vector<Occurrence> found = {{0, 70}, {1, -nan}, {2, 80}, {3, 70}, {4, nan}, {5, 70}};
  sort_occurrence_order(std::span<Occurrence>(found),
                        [](const Occurrence& o) { return o.ranking; });
  std::vector<int> produced;
  for (const Occurrence& o : found) produced.push_back(o.produced);
  EXPECT_EQ(produced, (std::vector<int>{4, 2, 0, 3, 5, 1}));
}

struct StubTurnedModel {
  // Each entry equals its own index, so the value passed to the scan shows which level was picked.
  std::vector<int> levels;
};

// A scan that answers each window from a table, and a keep that records what it was given.
struct ScanFixture {
  explicit ScanFixture(std::vector<std::vector<imaging::Candidate>> lists)
      : per_window(std::move(lists)) {}

  // One candidate list for each window; the number of lists sets the number of windows in a run.
  std::vector<std::vector<imaging::Candidate>> per_window;
  std::vector<imaging::LevelWindow> windows;
  std::size_t cap = 0;
  double sep_x = 0, sep_y = 0, sep_angle = 0;

  std::vector<imaging::Candidate> run(std::size_t angles, unsigned level, std::size_t budget,
                                      const Region& region, std::size_t angle = 0) {
    windows.assign(per_window.size(), imaging::LevelWindow{});
    // The window's left limit serves as its index into the table, which is how the stub scan knows
    // which list to return.
    for (std::size_t w = 0; w < windows.size(); ++w) windows[w].x_lo = static_cast<std::int64_t>(w);
    const std::vector<StubTurnedModel> turned(angles, StubTurnedModel{{0, 1, 2, 3}});
    WindowScanInputs in;
    in.windows = windows;
    in.level = level;
    in.min_score = 40;
    in.model_width = 40;
    in.model_height = 24;
    in.separation_x = 50;
    in.separation_y = 25;
    in.separation_angle = 10;
    in.budget = budget;
    in.bounds = SearchBounds{0, 1000, 0, 1000, &region, 0, 0};
    return scan_angle(
        angle, std::span<const StubTurnedModel>(turned), in,
        [&](int level_model, std::size_t a, double min, const imaging::LevelWindow& window) {
          EXPECT_EQ(level_model, static_cast<int>(level));
          EXPECT_EQ(a, angle);
          EXPECT_EQ(min, 40);
          return per_window[static_cast<std::size_t>(window.x_lo)];
        },
        [&](std::vector<imaging::Candidate>&, std::size_t c, double x, double y, double a) {
          // The recorder removes nothing, so what a run returns shows only the merging and region
          // filtering of the scan itself.
          cap = c, sep_x = x, sep_y = y, sep_angle = a;
        });
  }
};

TEST(PatternSearch, WindowScanWorker) {
  const Region everywhere = pixel_box(0, 0, 1000, 1000);
  {
    // Both windows found the peak at (3, 4); the earlier window's copy stays though it scored less.
    ScanFixture f({{{5, 4, 0, 60}, {3, 4, 0, 50}}, {{3, 4, 0, 70}, {1, 9, 0, 45}}});
    // With several windows the result is ordered by row and then column, and a repeated position
    // is dropped. Rows 4, 4 and 9 put (1, 9) last although its column is the smallest.
    EXPECT_EQ(f.run(1, 2, 5, everywhere),
              (std::vector<imaging::Candidate>{{3, 4, 0, 50}, {5, 4, 0, 60}, {1, 9, 0, 45}}));
    EXPECT_EQ(f.cap, 20u);
    EXPECT_DOUBLE_EQ(f.sep_x, 5.0);  // 50 % of 40 at a quarter size
    // 25 % of the height 24 is 6, and a quarter of that is 1.5. The angle separation is in no way
    // tied to picture size, so it stays 10.
    EXPECT_DOUBLE_EQ(f.sep_y, 1.5);
    EXPECT_DOUBLE_EQ(f.sep_angle, 10.0);
  }
  {
    // One window keeps the scan's order, repeats and all.
    ScanFixture f({{{5, 4, 0, 60}, {3, 4, 0, 50}, {3, 4, 0, 50}}});
    EXPECT_EQ(f.run(7, 2, 5, everywhere),
              (std::vector<imaging::Candidate>{{5, 4, 0, 60}, {3, 4, 0, 50}, {3, 4, 0, 50}}));
    EXPECT_EQ(f.cap, 80u);  // min(7, 4) x 5 x 4
  }
  {
    // Outside the region: pixel 6 at level 1 covers 12..13.
    const Region corner = pixel_box(0, 0, 12, 12);
    ScanFixture f({{{6, 0, 0, 90}, {5, 5, 0, 80}}});
    EXPECT_EQ(f.run(3, 1, 5, corner), (std::vector<imaging::Candidate>{{5, 5, 0, 80}}));
  }
  ScanFixture f(std::vector<std::vector<imaging::Candidate>>(1));
  EXPECT_THROW(f.run(2, 0, 5, everywhere, 2), std::logic_error);  // no turned model 2
  EXPECT_THROW(f.run(2, 4, 5, everywhere), std::logic_error);     // 4 levels only
  // The product 3 x 2^62 x 4 is 3 x 2^64, which would wrap to 0 and leave no room for candidates.
  // The cap stops at the largest size instead.
  EXPECT_EQ(candidate_cap(3, std::size_t{1} << 62, 4), std::numeric_limits<std::size_t>::max());
}

TEST(PatternLists, SizesOccurrencesAndWarnings) {
  struct Model {
    std::string name;
    std::uint32_t width, height;
    std::vector<std::string> warnings;
  };
  const std::vector<Model> models = {{"left", 30, 20, {}}, {"right", 8, 9, {"w1", "w2"}}};
  EXPECT_EQ(list_model_sizes(std::span<const Model>(models)),
            (std::vector<ModelSize>{{"left", 30, 20}, {"right", 8, 9}}));
  // Warnings are flattened in model order, and a model without warnings adds no entry.
  EXPECT_EQ(gather_model_warnings(std::span<const Model>(models)),
            (std::vector<Value>{Value(std::string("w1")), Value(std::string("w2"))}));
  EXPECT_TRUE(gather_model_warnings(std::span<const Model>()).empty());
  const int occurrences[] = {4, 5, 6};
  EXPECT_EQ(occurrence_values(std::span<const int>(occurrences),
                              [](int o) { return Value(std::int64_t{o * 2}); }),
            (std::vector<Value>{Value(std::int64_t{8}), Value(std::int64_t{10}),
                                Value(std::int64_t{12})}));
}

}  // namespace
}  // namespace velmor::nodes::pattern_match
