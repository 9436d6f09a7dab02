/*
 * Tests row-wise edge finding stage by stage: grey values of requested rows, the picture window
 * that holds them, box smoothing over that window, the gradient magnitude, and last the edge
 * points of one row. The stages are not chained; each test hands its stage a small window filled
 * by hand, so expected numbers can be worked out on paper. Row and column ranges include both ends
 * throughout. Places of edge points count a pixel's centre at half past its index, so a step
 * between columns 4 and 5 lies at x = 5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "imaging/edge_rows.hpp"

namespace velmor::imaging::edge_rows_test {
namespace {

// Takes centre and size, not corners: (6, 4, 12, 8) spans x from 0 to 12 and y from 0 to 8.
Region rect_region(double cx, double cy, double w, double h, double angle = 0) {
  return region_from_shape(Rect{{cx, cy}, w, h, angle});
}

// --- Grey rows, windows and smoothing ----------------------------------------------------------

Frame make_frame(std::uint32_t w, std::uint32_t h, FrameFormat format,
                 std::vector<std::uint8_t> bytes) {
  Result<Frame> f = Frame::create(w, h, format, std::move(bytes));
  EXPECT_TRUE(f.ok());
  return f.ok() ? *f : Frame();
}

// Bounds are inclusive, so values must hold (cx1 - cx0 + 1) * (cy1 - cy0 + 1) entries, row by row.
// Columns 2 to 4 of rows 1 to 2 take six.
PictureWindow make_window(std::uint32_t w, std::uint32_t h, std::int64_t cx0, std::int64_t cy0,
                          std::int64_t cx1, std::int64_t cy1, std::vector<double> values) {
  Result<PictureWindow> window = PictureWindow::create(w, h, cx0, cy0, cx1, cy1, std::move(values));
  EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.error().text());
  return std::move(window).value();
}

// Both ends are included: rows_of(4, 9) gives the six rows 4 to 9.
std::vector<std::int64_t> rows_of(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> rows(static_cast<std::size_t>(last - first + 1));
  std::iota(rows.begin(), rows.end(), first);
  return rows;
}

TEST(GreyRows, GreyValuesOfRequestedRows) {
  // 3 x 2 Rgb8: row 0 white, red, green; row 1 blue, black, (10, 20, 30).
  const Frame rgb =
      make_frame(3, 2, FrameFormat::Rgb8,
                 {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 10, 20, 30});
  // Descending on purpose: the results must follow the order asked for, so row 1's values come
  // before row 0's.
  const std::vector<std::int64_t> rows = {1, 0};
  Result<std::vector<double>> r = grey_rows(rgb, 1, 2, rows);
  ASSERT_TRUE(r.ok());
  // (114 * 0) / 1000 = 0; (299*10 + 587*20 + 114*30) / 1000 = 18.15 -> 18; red 76; green 149.
  EXPECT_EQ(*r, (std::vector<double>{0, 18, 76, 149}));

  // The same two rows from a one-channel picture, whose bytes come through unweighted.
  const Frame mono = make_frame(3, 2, FrameFormat::Mono8, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(*grey_rows(mono, 0, 2, rows), (std::vector<double>{4, 5, 6, 1, 2, 3}));
  // The weights 299, 587 and 114 add up to 1000, so white stays exactly 255.
  Result<std::vector<double>> white = grey_rows(rgb, 0, 0, std::vector<std::int64_t>{0});
  EXPECT_EQ(*white, std::vector<double>{255});

  // Column 3 is one past the last of a picture three wide, since the last column is inclusive. The
  // next two calls try a negative column and row 2 of a picture two rows high.
  EXPECT_FALSE(grey_rows(mono, 0, 3, rows).ok());
  EXPECT_FALSE(grey_rows(mono, -1, 1, rows).ok());
  EXPECT_FALSE(grey_rows(mono, 0, 1, std::vector<std::int64_t>{2}).ok());
}

TEST(PictureWindow, RefusesWindowsOutsideOrUnfilled) {
  EXPECT_TRUE(PictureWindow::create(10, 10, 2, 3, 4, 3, std::vector<double>(3)).ok());
  // Columns 2 to 4 of a single row need three values, so a fourth is refused.
  EXPECT_FALSE(PictureWindow::create(10, 10, 2, 3, 4, 3, std::vector<double>(4)).ok());
  // The value count is right for columns 8 to 10, so the refusal can only come from column 10
  // lying outside a picture ten wide. The negative start below is built the same way.
  EXPECT_FALSE(PictureWindow::create(10, 10, 8, 0, 10, 0, std::vector<double>(3)).ok());
  EXPECT_FALSE(PictureWindow::create(10, 10, -1, 0, 1, 0, std::vector<double>(3)).ok());
  // A reversed range works out to 2 - 3 + 1 = 0 columns, which an empty list would match; it must
  // be refused all the same.
  EXPECT_FALSE(PictureWindow::create(10, 10, 3, 0, 2, 0, std::vector<double>{}).ok());
}

TEST(SampleClamped, ClampsIntoPictureThenWindow) {
  // Columns 2..4, rows 1..2 of a 10 x 6 picture, value 10 * row + column.
  const PictureWindow w = make_window(10, 6, 2, 1, 4, 2, {12, 13, 14, 22, 23, 24});
  EXPECT_EQ(sample_clamped(w, 3, 2), 23);
  // Goes to (0, 0) in the picture and then to the window's first corner (2, 1), which holds 12.
  // Below, column 100 becomes 9 and then 4, giving 14.
  EXPECT_EQ(sample_clamped(w, -7, -7), 12);
  EXPECT_EQ(sample_clamped(w, 100, 1), 14);
  EXPECT_EQ(sample_clamped(w, 0, 5), 22);
}

// The box mean of the stated formula, tap by tap.
std::vector<double> naive_pass(const PictureWindow& w, std::int64_t r, SmoothAxis axis) {
  std::vector<double> out;
  const auto len = static_cast<std::int64_t>(w.row_length());
  for (std::int64_t y = w.cy0(); y <= w.cy1(); ++y) {
    for (std::int64_t n = 0; n < len; ++n) {
      double sum = 0;
      for (std::int64_t t = -r; t <= r; ++t) {
        if (axis == SmoothAxis::along_rows) {
          // A tap past either end reads the end value again. For {0, 3, 6} and radius 1 the first
          // mean is (0 + 0 + 3) / 3 = 1 and the last (3 + 6 + 6) / 3 = 5.
          sum += w.row(y)[static_cast<std::size_t>(std::clamp<std::int64_t>(n + t, 0, len - 1))];
        } else {
          sum += w.row(std::clamp(y + t, w.cy0(), w.cy1()))[static_cast<std::size_t>(n)];
        }
      }
      // The divisor stays 2r + 1 at the ends too, because repeated taps count in full.
      out.push_back(sum / static_cast<double>(2 * r + 1));
    }
  }
  return out;
}

TEST(BoxSmoothPass, MeansWithEndsRepeated) {
  const PictureWindow row = make_window(8, 8, 1, 2, 3, 2, {0, 3, 6});
  EXPECT_EQ(*box_smooth_pass(row, 1, SmoothAxis::along_rows, std::vector<std::int64_t>{2}),
            (std::vector<double>{1, 3, 5}));
  // The same three values stacked in one column, so the other axis must give the same means.
  const PictureWindow column = make_window(8, 8, 4, 0, 4, 2, {0, 3, 6});
  EXPECT_EQ(*box_smooth_pass(column, 1, SmoothAxis::along_columns, rows_of(0, 2)),
            (std::vector<double>{1, 3, 5}));

  std::mt19937 random(7);
  std::uniform_int_distribution<int> grey(0, 255);
  std::vector<double> values(9 * 6);
  // The quarter is exact in binary and shows up any step that would cut the values to whole greys.
  for (double& v : values) v = grey(random) + 0.25;
  const PictureWindow w = make_window(20, 20, 3, 4, 11, 9, values);
  const auto all = rows_of(4, 9);
  for (SmoothAxis axis : {SmoothAxis::along_rows, SmoothAxis::along_columns}) {
    EXPECT_EQ(*box_smooth_pass(w, 0, axis, all), values);  // radius 0 leaves it unchanged
    for (std::int64_t r : {1, 2, 5, 12}) {                 // 12 reaches past both ends
      const auto got = *box_smooth_pass(w, static_cast<std::uint32_t>(r), axis, all);
      const auto want = naive_pass(w, r, axis);
      ASSERT_EQ(got.size(), want.size());
      // The tolerance leaves room for a mean formed in another way to differ in its last bits.
      for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-9) << "r " << r << " at " << i;
    }
  }
  // Row 3 lies just above the window's first row, 4, and is refused rather than clamped.
  EXPECT_FALSE(box_smooth_pass(w, 1, SmoothAxis::along_rows, std::vector<std::int64_t>{3}).ok());
}

TEST(BoxSmoothPass, RowsOnThreadsJoinToTheWholePass) {
  std::vector<double> values(16 * 12);
  // 37 and 251 share no factor, so the 192 values are all different and a misplaced row cannot go
  // unnoticed.
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((i * 37) % 251);
  const PictureWindow w = make_window(16, 12, 0, 0, 15, 11, values);
  const auto all = rows_of(0, 11);
  for (SmoothAxis axis : {SmoothAxis::along_rows, SmoothAxis::along_columns}) {
    const auto whole = *box_smooth_pass(w, 3, axis, all);
    std::vector<double> parts[3];
    std::vector<std::thread> workers;
    for (int c = 0; c < 3; ++c) {
      // Each worker writes only its own entry of parts and reads the shared window, so no lock is
      // needed. The loop variable c is captured by value because it changes while the threads run.
      // Worker 1 takes rows 4 to 7; with radius 3 along columns it also reads rows that other
      // workers smooth.
      workers.emplace_back(
          [&, c] { parts[c] = *box_smooth_pass(w, 3, axis, std::span(all).subspan(4 * c, 4)); });
    }
    // All workers must have finished before parts is read.
    for (auto& t : workers) t.join();
    std::vector<double> joined;
    for (const auto& p : parts) joined.insert(joined.end(), p.begin(), p.end());
    // Compared exactly: a row's means may not depend on which rows are asked for along with it.
    EXPECT_EQ(joined, whole);
  }
}

TEST(GradientMagnitude, BilinearTaps) {
  // A ramp rising 10 grey levels a column: the Sobel magnitude divided by 8 is 10 everywhere
  // inside, also between pixels.
  std::vector<double> values;
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) values.push_back(10.0 * x);
  const PictureWindow w = make_window(9, 9, 0, 0, 8, 8, values);
  // Coordinates here are pixel indices without the half pixel of edge point places. At column 4
  // the neighbours are 50 and 30, so (50 - 30) * 4 / 8 = 10.
  EXPECT_DOUBLE_EQ(gradient_magnitude_at(w, 4, 4), 10);
  EXPECT_DOUBLE_EQ(gradient_magnitude_at(w, 3.25, 5.75), 10);
  // At the picture's edge the clamped samples halve the reach: (80 - 70) * 4 / 8 = 5.
  EXPECT_DOUBLE_EQ(gradient_magnitude_at(w, 8, 4), 5);
  EXPECT_TRUE(std::isnan(gradient_magnitude_at(w, std::nan(""), 4)));
}

// --- Edge points of a row ----------------------------------------------------------------------

// A 12 x 8 window whose columns up to k - 1 hold `left` and from k on `right`.
PictureWindow column_step(double left, double right, std::int64_t k = 5) {
  std::vector<double> values;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) values.push_back(x < k ? left : right);
  return make_window(12, 8, 0, 0, 11, 7, values);
}

// Covers the whole 12 x 8 picture of column_step, so the region drops nothing in the tests that
// use it.
const Region kWhole = rect_region(6, 4, 12, 8);

TEST(EdgePointsOfRow, DarkToLightStep) {
  const PictureWindow w = column_step(20, 220);  // strength (220 - 20) / 2 = 100
  for (Polarity p : {Polarity::dark_to_light, Polarity::either}) {
    // Pixels 4 and 5 both have 20 on one side and 220 on the other, so they tie at strength 100
    // and both stay. From their centres 4.5 and 5.5 each is moved to the step at x = 5; y = 3.5 is
    // the centre of row 3.
    const auto points = edge_points_of_row(w, 3, 0, 11, 99, kWhole, p, {});
    EXPECT_EQ(points, (std::vector<EdgePoint>{{5, 3.5, 0, 100}, {5, 3.5, 0, 100}}));
  }
  EXPECT_TRUE(edge_points_of_row(w, 3, 0, 11, 99, kWhole, Polarity::light_to_dark, {}).empty());

  // A point as strong as the threshold stays; a threshold above it drops it.
  EXPECT_EQ(edge_points_of_row(w, 3, 0, 11, 100, kWhole, Polarity::either, {}).size(), 2u);
  EXPECT_TRUE(edge_points_of_row(w, 3, 0, 11, 100.0001, kWhole, Polarity::either, {}).empty());

  // Columns are cut to 1 .. width - 2 and to the caller's range.
  EXPECT_EQ(edge_points_of_row(w, 3, -50, 50, 99, kWhole, Polarity::either, {}).size(), 2u);
  // The range limits the pixels looked at, not the places found: pixel 5 alone still gives its
  // point at x = 5. From column 6 on the picture is flat.
  EXPECT_EQ(edge_points_of_row(w, 3, 5, 5, 99, kWhole, Polarity::either, {}).size(), 1u);
  EXPECT_TRUE(edge_points_of_row(w, 3, 6, 11, 99, kWhole, Polarity::either, {}).empty());

  // Appending keeps what is already in the list.
  std::vector<EdgePoint> out = {{1, 2, 3, 4}};
  edge_points_of_row(w, 3, 0, 11, 99, kWhole, Polarity::either, {}, out);
  EXPECT_EQ(out.size(), 3u);
}

TEST(EdgePointsOfRow, DirectionOfTheGradient) {
  // Light to dark along x: gy is exactly zero, so the direction is atan2(-0, negative).
  const auto falling =
      edge_points_of_row(column_step(220, 20), 3, 0, 11, 99, kWhole, Polarity::light_to_dark, {});
  ASSERT_EQ(falling.size(), 2u);
  // The sign matters: atan2 with a positive zero would give +180, so the exact comparison pins the
  // negated gy.
  EXPECT_EQ(falling[0].direction, -180.0);
  EXPECT_EQ(falling[0].x, 5.0);

  // Dark above, light below.
  std::vector<double> values;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) values.push_back(y < 4 ? 0.0 : 200.0);
  const PictureWindow rows = make_window(12, 8, 0, 0, 11, 7, values);
  const auto below = edge_points_of_row(rows, 3, 0, 11, 99, kWhole, Polarity::either, {});
  ASSERT_EQ(below.size(), 10u);  // columns 1 to 10
  for (const EdgePoint& p : below) {
    // Rows count downwards, so light below makes gy positive; the direction uses -gy and comes out
    // as -90.
    EXPECT_EQ(p.direction, -90.0);
    EXPECT_EQ(p.y, 4.0);
    EXPECT_EQ(p.strength, 100.0);
  }
}

// The first rectangle spans x from 0 to 4.9, which takes in the centre 4.5 but not the point at 5.
// The second spans 5 to 5.2, between the centres 4.5 and 5.5.
TEST(EdgePointsOfRow, RegionTestsTheSubPixelPlace) {
  const PictureWindow w = column_step(20, 220);
  // Pixel 4's centre lies inside, but both points fall on x = 5, outside.
  EXPECT_TRUE(
      edge_points_of_row(w, 3, 0, 11, 99, rect_region(2.45, 4, 4.9, 8), Polarity::either, {})
          .empty());
  // No pixel centre lies inside this sliver, but both points do (edges belong to it).
  EXPECT_EQ(
      edge_points_of_row(w, 3, 0, 11, 99, rect_region(5.1, 4, 0.2, 8), Polarity::either, {}).size(),
      2u);
}

// With a reference, polarity follows the sign of p, the gradient's dot product with the reference
// vector. Here the gradient points along +x. From the centre (11, 3.5) the vector to the point at
// x = 5 is (-6, 0), so p is negative and the step counts as light to dark.
TEST(EdgePointsOfRow, PolarityAgainstAReference) {
  const PictureWindow w = column_step(20, 220);
  struct Case {
    EdgeReference reference;
    Polarity polarity;
    std::size_t kept;
  };
  const Case cases[] = {
      {EdgeReference::along({1, 0}), Polarity::dark_to_light, 2},
      {EdgeReference::along({1, 0}), Polarity::light_to_dark, 0},
      {EdgeReference::along({-1, 0}), Polarity::light_to_dark, 2},
      {EdgeReference::along({0, 1}), Polarity::dark_to_light, 0},  // p = 0 passes neither way
      {EdgeReference::along({0, 1}), Polarity::either, 2},
      {EdgeReference::from_centre({0, 3.5}), Polarity::dark_to_light, 2},
      {EdgeReference::from_centre({11, 3.5}), Polarity::dark_to_light, 0},
      {EdgeReference::from_centre({11, 3.5}), Polarity::light_to_dark, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edge_points_of_row(w, 3, 0, 11, 99, kWhole, c.polarity, c.reference).size(), c.kept)
        << static_cast<int>(c.reference.kind) << " " << c.reference.vector.x << ","
        << c.reference.vector.y << " " << static_cast<int>(c.polarity);
  }
}

TEST(EdgePointsOfRow, ZeroSumWithoutReferenceCountsAsDarkToLight) {
  // A step along the diagonal, light where x >= y: gx = -gy exactly at every pixel.
  std::vector<double> values;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) values.push_back(x >= y ? 200.0 : 0.0);
  const PictureWindow w = make_window(8, 8, 0, 0, 7, 7, values);
  const Region all = rect_region(4, 4, 8, 8);
  // Row 3 gives pixels 2 and 3, which tie: both have gx = 600 / 8 = 75 and gy = -75, so gx + gy is
  // exactly zero.
  const auto kept = edge_points_of_row(w, 3, 0, 7, 1, all, Polarity::dark_to_light, {});
  ASSERT_EQ(kept.size(), 2u);
  // Both lie either side of the step, which runs through x - y = -0.5.
  EXPECT_EQ(kept[0].direction, 45.0);
  EXPECT_EQ(kept[1].direction, 45.0);
  // Only the sum is checked: the two points' offsets from the step cancel, leaving twice -0.5.
  EXPECT_NEAR((kept[0].x - kept[0].y) + (kept[1].x - kept[1].y), -1.0, 1e-12);
  EXPECT_TRUE(edge_points_of_row(w, 3, 0, 7, 1, all, Polarity::light_to_dark, {}).empty());
}

// At threshold 0 a strength of 0 is not below the threshold, so a zero gradient has to be dropped
// in its own right.
TEST(EdgePointsOfRow, FlatPictureGivesNothingEvenWithoutThreshold) {
  const PictureWindow w = make_window(6, 6, 0, 0, 5, 5, std::vector<double>(36, 50.0));
  const Region ring = region_from_shape(RingSector{{3, 3}, 10, 10, 0, 0, 0, 360});
  EXPECT_TRUE(edge_points_of_row(w, 2, 0, 5, 0, ring, Polarity::either, {}).empty());
}

TEST(EdgePointsOfRow, NarrowWindowInsideALargerPicture) {
  // Only columns 3..7 of a 12-wide picture are in the window; reads beyond it repeat its edge.
  const PictureWindow full = column_step(20, 220);
  std::vector<double> part;
  for (std::int64_t y = 1; y <= 6; ++y)
    for (std::int64_t x = 3; x <= 7; ++x) part.push_back(sample_clamped(full, x, y));
  // The results can agree because the picture is flat beyond columns 3 and 7, so the repeated edge
  // values equal the real ones.
  const PictureWindow w = make_window(12, 8, 3, 1, 7, 6, part);
  EXPECT_EQ(edge_points_of_row(w, 3, 0, 11, 99, kWhole, Polarity::either, {}),
            edge_points_of_row(full, 3, 0, 11, 99, kWhole, Polarity::either, {}));
}

}  // namespace
}  // namespace velmor::imaging::edge_rows_test
