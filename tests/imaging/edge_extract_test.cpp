#include "imaging/edge_extract.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "geometry/region_geometry.hpp"
#include "imaging/edge_scene.hpp"
#include "support/fixed_processors.hpp"

namespace velmor::imaging::edge_extract_test {
namespace {

TEST(EdgeExtract, RadiusAndThreshold) {
  const std::pair<double, std::uint32_t> radii[] = {
      {0, 0},  {9.99, 0}, {10, 1},  {29.99, 1}, {30, 2},          {50, 3},
      {70, 4}, {90, 5},   {100, 5}, {-5, 0},    {std::nan(""), 0}};
  for (const auto& [smoothness, r] : radii)
    EXPECT_EQ(smoothing_radius(smoothness), r) << smoothness;
  EXPECT_DOUBLE_EQ(strength_threshold(50, 3), 52.0 / 15);
  EXPECT_DOUBLE_EQ(strength_threshold(0, 0), 100.0 / 3);
  EXPECT_DOUBLE_EQ(strength_threshold(100, 0), 4.0 / 3);
  EXPECT_DOUBLE_EQ(strength_threshold(0, 1), 100.0 / 7);
  EXPECT_DOUBLE_EQ(strength_threshold(100, 3), 4.0 / 15);
}

TEST(EdgeExtract, SmallPicturesAndEmptyRegions) {
  const auto checker = [](int x, int y) { return (x + y) % 2 == 0 ? 0 : 200; };
  const EdgeParams sharp{Polarity::either, 0, 100};
  // A 3 x 3 picture: only its middle pixel is searched.
  const Frame three = mono(3, 3, [](int x, int) { return x == 0 ? 0 : 90; });
  const auto points = extract(three, whole(three), sharp);
  ASSERT_FALSE(points.empty());
  for (const EdgePoint& p : points) {
    EXPECT_GE(p.x, 1.0);
    EXPECT_LE(p.x, 2.0);
    EXPECT_GE(p.y, 1.0);
    EXPECT_LE(p.y, 2.0);
  }
  for (const auto& [w, h] : {std::pair{2u, 9u}, std::pair{9u, 2u}, std::pair{2u, 2u}}) {
    const Frame f = mono(w, h, checker);
    EXPECT_TRUE(extract(f, whole(f), sharp).empty());
  }
  const Frame f = mono(20, 20, [](int x, int) { return x < 10 ? 0 : 200; });
  EXPECT_TRUE(extract(f, Region{}, sharp).empty());
  EXPECT_TRUE(extract(f, rect_region(40, 0, 60, 20), sharp).empty());
  EXPECT_TRUE(extract(f, rect_region(-30, -30, -10, -10), sharp).empty());
  // A flat picture has no edges.
  const Frame flat = mono(20, 20, [](int, int) { return 77; });
  EXPECT_TRUE(extract(flat, whole(flat), sharp).empty());
}

TEST(EdgeExtract, StepsWithoutSmoothing) {
  struct Case {
    std::function<int(int, int)> grey;
    double x, y;  // the points' place: NaN where it varies
    double direction;
  };
  const int k = 6;
  const Case cases[] = {
      {[&](int x, int) { return x < k ? 0 : 200; }, k, std::nan(""), 0.0},
      {[&](int x, int) { return x < k ? 200 : 0; }, k, std::nan(""), -180.0},
      {[&](int, int y) { return y < k ? 0 : 200; }, std::nan(""), k, -90.0},
  };
  const EdgeParams params{Polarity::either, 0, 50};
  for (const Case& c : cases) {
    const Frame f = mono(14, 12, c.grey);
    const auto points = extract(f, whole(f), params);
    // Two points per searched line, from the pixels on either side of the step, both on it.
    const std::size_t lines = std::isnan(c.x) ? 12 : 10;  // columns 1..12 or rows 1..10
    ASSERT_EQ(points.size(), 2 * lines);
    for (const EdgePoint& p : points) {
      if (!std::isnan(c.x)) {
        EXPECT_EQ(p.x, c.x);
      }
      if (!std::isnan(c.y)) {
        EXPECT_EQ(p.y, c.y);
      }
      EXPECT_EQ(p.strength, 100.0);
      EXPECT_EQ(p.direction, c.direction);
    }
    // Rows from the top, and within a row from the left: two rows of points along a horizontal
    // step, one point after another down a vertical one.
    const std::size_t row_length = std::isnan(c.x) ? lines : 2;
    for (std::size_t i = 1; i < points.size(); ++i) {
      if (i % row_length == 0) {
        EXPECT_LE(points[i - 1].y, points[i].y);
      } else {
        EXPECT_LT(points[i - 1].x, points[i].x + (std::isnan(c.x) ? 0 : 1e-9));
      }
    }
  }
  // The step's points lie on its line exactly.
  const Frame f = mono(14, 12, [&](int x, int) { return x < k ? 0 : 200; });
  EXPECT_EQ(extract(f, whole(f), params).front().y, 1.5);
}

TEST(EdgeExtract, DetailDecidesHowFaintAnEdgeMayBe) {
  // A step of 90 grey levels has strength 45 without smoothing: detail 0 asks for 100 / 3.
  const Frame f = mono(12, 12, [](int x, int) { return x < 6 ? 10 : 100; });
  EXPECT_EQ(extract(f, whole(f), {Polarity::either, 0, 0}).size(), 20u);
  // A step of 60 (strength 30) is below 100 / 3 but above 4 / 3.
  const Frame faint = mono(12, 12, [](int x, int) { return x < 6 ? 10 : 70; });
  EXPECT_TRUE(extract(faint, whole(faint), {Polarity::either, 0, 0}).empty());
  EXPECT_EQ(extract(faint, whole(faint), {Polarity::either, 0, 100}).size(), 20u);
}

TEST(EdgeExtract, PolarityAgainstTheReferences) {
  // A dark disc of radius 8 round (16, 16) on a light ground.
  const Frame disc = mono(
      32, 32, [](int x, int y) { return std::hypot(x + 0.5 - 16, y + 0.5 - 16) < 8 ? 30 : 220; });
  const EdgeReference centre = EdgeReference::from_centre({16, 16});
  const auto rim = extract(disc, whole(disc), {Polarity::either, 0, 50}, centre);
  ASSERT_GT(rim.size(), 20u);
  EXPECT_EQ(extract(disc, whole(disc), {Polarity::dark_to_light, 0, 50}, centre), rim);
  EXPECT_TRUE(extract(disc, whole(disc), {Polarity::light_to_dark, 0, 50}, centre).empty());
  // From a centre outside the disc, some rim points turn one way and some the other.
  const EdgeReference outside = EdgeReference::from_centre({-100, 16});
  const auto left = extract(disc, whole(disc), {Polarity::dark_to_light, 0, 50}, outside);
  const auto right = extract(disc, whole(disc), {Polarity::light_to_dark, 0, 50}, outside);
  EXPECT_GT(left.size(), 0u);
  EXPECT_GT(right.size(), 0u);
  EXPECT_LE(left.size() + right.size(), rim.size());

  // Along a direction: a rising step passes dark_to_light read along +x, not along -x.
  const Frame step = mono(12, 12, [](int x, int) { return x < 6 ? 0 : 200; });
  const EdgeParams d2l{Polarity::dark_to_light, 0, 50};
  EXPECT_EQ(extract(step, whole(step), d2l, EdgeReference::along({1, 0})).size(), 20u);
  EXPECT_TRUE(extract(step, whole(step), d2l, EdgeReference::along({-1, 0})).empty());

  // Without a reference, gx + gy = 0 counts as dark to light.
  const Frame diagonal = mono(10, 10, [](int x, int y) { return 128 + 12 * (x - y); });
  EXPECT_FALSE(extract(diagonal, whole(diagonal), {Polarity::dark_to_light, 0, 100}).empty());
  EXPECT_TRUE(extract(diagonal, whole(diagonal), {Polarity::light_to_dark, 0, 100}).empty());
}

TEST(EdgeExtract, RegionTestsTheSubPixelPoint) {
  // The step's points lie at x = 6, from the pixels of columns 5 and 6.
  const Frame f = mono(14, 12, [](int x, int) { return x < 6 ? 0 : 200; });
  const EdgeParams params{Polarity::either, 0, 50};
  // Holds the centre of column 6 (6.5) but not x = 6: none.
  EXPECT_TRUE(extract(f, rect_region(6.25, 0, 14, 12), params).empty());
  // Holds the centre of column 5 (5.5) but not x = 6: none.
  EXPECT_TRUE(extract(f, rect_region(0, 0, 5.75, 12), params).empty());
  // Holds no pixel centre, but the points: both of every row.
  EXPECT_EQ(extract(f, rect_region(5.9, 0, 6.1, 12), params).size(), 20u);
}

TEST(EdgeExtract, PlacedRegionIsSearchedWhereItWasPlaced) {
  // A step at x = 30; a region of 16 x 10 round the origin, placed on a fixture at (30, 20) and
  // turned by 90 degrees, covers x from 25 to 35 and y from 12 to 28.
  const Frame f = mono(60, 40, [](int x, int) { return x < 30 ? 0 : 200; });
  const Region placed = region_place(rect_region(-8, -5, 8, 5), Fixture{30, 20, 90, false, {}});
  const auto points = extract(f, placed, {Polarity::either, 0, 50});
  ASSERT_FALSE(points.empty());
  for (const EdgePoint& p : points) {
    EXPECT_EQ(p.x, 30.0);
    EXPECT_GE(p.y, 12.0);
    EXPECT_LE(p.y, 28.0);
  }
}

TEST(EdgeExtract, WindowIsCutRoundTheRegion) {
  // Inside a large picture the window round a small region is smoothed as the whole picture
  // would be, its margin 2r + 4 reaching far enough for every searched pixel.
  const Frame f = scene(120, 90, 3);
  const Region small = rect_region(40.3, 30.6, 71.2, 58.9);
  for (double smoothness : {0.0, 50.0, 100.0}) {
    const EdgeParams params{Polarity::either, smoothness, 60};
    std::vector<EdgePoint> want;
    for (const EdgePoint& p : extract(f, whole(f), params))
      if (region_contains(small, p.x, p.y)) want.push_back(p);
    ASSERT_FALSE(want.empty());
    const auto got = extract(f, small, params);
    ASSERT_EQ(got.size(), want.size()) << smoothness;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 1e-9);
      EXPECT_NEAR(got[i].y, want[i].y, 1e-9);
      EXPECT_NEAR(got[i].strength, want[i].strength, 1e-9);
    }
  }
}

TEST(EdgeExtract, SameOnAnyProcessorCount) {
  const Frame f = scene(96, 200, 11);
  const Region region = rect_region(3.5, 2.5, 90, 190);
  const EdgeParams params{Polarity::either, 50, 60};
  std::vector<EdgePoint> first;
  {
    velmor::test::ScopedProcessors one(1);
    first = extract(f, region, params);
  }
  ASSERT_GT(first.size(), 100u);
  for (std::uint32_t processors : {2u, 7u, 64u}) {
    velmor::test::ScopedProcessors scoped(processors);
    EXPECT_EQ(extract(f, region, params), first) << processors;
  }
  // A region of fewer searched rows than twice the processors is worked on the calling thread,
  // with the same points.
  const Region strip = rect_region(0, 40, 96, 50);
  std::vector<EdgePoint> alone;
  {
    velmor::test::ScopedProcessors one(1);
    alone = extract(f, strip, params);
  }
  ASSERT_FALSE(alone.empty());
  velmor::test::ScopedProcessors many(64);
  EXPECT_EQ(extract(f, strip, params), alone);
}

TEST(EdgeExtract, RgbPicturesReadAsGrey) {
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> grey;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const std::uint8_t r = x < 5 ? 10 : 250, g = x < 5 ? 20 : 200, b = x < 5 ? 30 : 100;
      rgb.insert(rgb.end(), {r, g, b});
      grey.push_back(static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b) / 1000));
    }
  }
  const Frame colour = *Frame::create(10, 10, FrameFormat::Rgb8, rgb);
  const Frame mono8 = *Frame::create(10, 10, FrameFormat::Mono8, grey);
  EXPECT_EQ(extract(colour, whole(colour)), extract(mono8, whole(mono8)));
  EXPECT_FALSE(extract(colour, whole(colour)).empty());
}

}  // namespace
}  // namespace velmor::imaging::edge_extract_test

namespace velmor::imaging::edge_extract_test {
namespace {

TEST(EdgeRows, SumPassIsTheMeanPassUndivided) {
  std::vector<double> values(13 * 9);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>((i * 53) % 256);
  const PictureWindow w = *PictureWindow::create(20, 15, 4, 3, 16, 11, values);
  std::vector<std::int64_t> rows;
  for (std::int64_t y = 3; y <= 11; ++y) rows.push_back(y);
  for (std::uint32_t r : {0u, 1u, 3u, 5u, 7u}) {
    for (SmoothAxis axis : {SmoothAxis::along_rows, SmoothAxis::along_columns}) {
      const std::vector<double> means = *box_smooth_pass(w, r, axis, rows);
      std::vector<double> sums(means.size());
      ASSERT_TRUE(box_sum_pass(w, r, axis, rows, sums).ok());
      for (std::size_t i = 0; i < sums.size(); ++i)
        EXPECT_NEAR(sums[i], means[i] * (r == 0 ? 1 : 2 * r + 1), 1e-9) << r << " " << i;
    }
  }
}

// The search of one row as the thinning rule reads: every tap of both neighbours sampled
// bilinearly from the window.
std::vector<EdgePoint> row_as_written(const PictureWindow& w, std::int64_t y, double threshold) {
  std::vector<EdgePoint> out;
  const Region all = region_from_shape(Rect{{50, 50}, 1000, 1000, 0});
  for (std::int64_t x = 1; x <= static_cast<std::int64_t>(w.picture_width()) - 2; ++x) {
    const auto xd = static_cast<double>(x), yd = static_cast<double>(y);
    const double s = gradient_magnitude_at(w, xd, yd);  // at a whole pixel, the plain Sobel
    if (threshold > s || s == 0) continue;
    const double gx = (sample_clamped(w, x + 1, y - 1) + 2 * sample_clamped(w, x + 1, y) +
                       sample_clamped(w, x + 1, y + 1) - sample_clamped(w, x - 1, y - 1) -
                       2 * sample_clamped(w, x - 1, y) - sample_clamped(w, x - 1, y + 1)) /
                      8;
    const double gy = (sample_clamped(w, x - 1, y + 1) + 2 * sample_clamped(w, x, y + 1) +
                       sample_clamped(w, x + 1, y + 1) - sample_clamped(w, x - 1, y - 1) -
                       2 * sample_clamped(w, x, y - 1) - sample_clamped(w, x + 1, y - 1)) /
                      8;
    const double a = gradient_magnitude_at(w, xd - gx / s, yd - gy / s);
    const double b = gradient_magnitude_at(w, xd + gx / s, yd + gy / s);
    if (s < a || s < b) continue;
    const double q = a - 2 * s + b;
    const double t = std::abs(q) > 1e-9 ? std::clamp(0.5 * (a - b) / q, -0.5, 0.5) : 0.0;
    if (!region_contains(all, xd + 0.5 + t * gx / s, yd + 0.5 + t * gy / s)) continue;
    out.push_back(
        {xd + 0.5 + t * gx / s, yd + 0.5 + t * gy / s, std::atan2(-gy, gx) * kDegreesPerRadian, s});
  }
  return out;
}

TEST(EdgeRows, RunsOfRowsThinAsTheRuleIsWritten) {
  // Smooth random hills, so that the thinning decides for many pixels, on a window that reaches
  // the picture's edges on two sides.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> values;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x)
      values.push_back(100 + 60 * std::sin(x * 0.37 + y * 0.21) * std::cos(y * 0.29 - x * 0.11) +
                       unit(random));
  const PictureWindow w = *PictureWindow::create(40, 34, 0, 2, 39, 31, values);
  const Region all = region_from_shape(Rect{{50, 50}, 1000, 1000, 0});
  std::vector<EdgePoint> got;
  edge_points_of_rows(w, 1, 32, 0, 39, 2.0, all, Polarity::either, {}, got);
  std::vector<EdgePoint> want;
  for (std::int64_t y = 1; y <= 32; ++y) {
    const auto row = row_as_written(w, y, 2.0);
    want.insert(want.end(), row.begin(), row.end());
  }
  ASSERT_GT(want.size(), 50u);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9);
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9);
    EXPECT_NEAR(got[i].direction, want[i].direction, 1e-9);
    EXPECT_NEAR(got[i].strength, want[i].strength, 1e-9);
  }
}

}  // namespace
}  // namespace velmor::imaging::edge_extract_test
