/*
 * Checks region_stats against a slow reference that visits pixels one by one. Noise frames from
 * fixed seeds and a region go into region_stats, the same frames and the region's edges go into
 * by_definition, and expect_near compares the two results. Grey figures and focus come from the
 * picture, while the dark and bright shares come from a second, measurement frame. The thread test
 * first compares split runs with a single-thread run exactly, then one split run with the
 * reference.
 */
#include "imaging/region_stats.hpp"

#include "base/parallel_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace velmor {
namespace {

Region rectangle(double cx, double cy, double w, double h) {
  Region region;
  region.shapes.push_back({ShapeOp::Add, Rect{{cx, cy}, w, h, 0}});
  return region;
}

Frame random_frame(std::uint32_t w, std::uint32_t h, FrameFormat format, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * frame_channels(format));
  // Enough pure black and white to make the shares count.
  for (auto& b : bytes) {
    // Of the 300 equally likely draws, 21 end as 0 (0 to 19, and 256 through the modulo) and 20
    // end as 255 (281 to 299, and 255 itself), about 7 % each.
    const unsigned r = rng() % 300;
    b = r < 20 ? 0 : r > 280 ? 255 : static_cast<std::uint8_t>(r % 256);
  }
  return Frame::create(w, h, format, std::move(bytes)).value();
}

// The statistics by their definition, one pixel at a time.
PictureStats by_definition(const Frame& picture, const Frame& measurement, double x0, double y0,
                           double x1, double y1) {
  PictureStats s;
  double sum = 0, squares = 0;
  unsigned low = 255, high = 0;
  std::uint64_t dark = 0, bright = 0;
  const auto inside = [&](std::uint32_t x, std::uint32_t y) {
    // A pixel belongs to the region when its centre lies strictly between the edges. Edges 11.7
    // and 28.9 take columns 12 to 28, whose centres are 12.5 to 28.5.
    return x + 0.5 > x0 && x + 0.5 < x1 && y + 0.5 > y0 && y + 0.5 < y1;
  };
  for (std::uint32_t y = 0; y < picture.height(); ++y)
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      if (!inside(x, y)) continue;
      const unsigned v = *picture.gray_at(x, y);
      ++s.count;
      sum += v;
      squares += double(v) * v;
      low = std::min(low, v);
      high = std::max(high, v);
      const std::size_t c = measurement.channels();
      // Shares count samples, not pixels, so a colour pixel with only one channel at 255 adds a
      // third of a pixel to bright. The index uses the picture's width, so callers must pass a
      // measurement frame of the same size.
      for (std::size_t k = 0; k < c; ++k) {
        const auto b = measurement.data()[(std::size_t{y} * picture.width() + x) * c + k];
        dark += b == 0;
        bright += b == 255;
      }
    }
  // Needs at least one pixel inside, so the tests that expect no result do not call this function.
  s.mean = sum / s.count;
  s.stddev = std::sqrt(squares / s.count - s.mean * s.mean);
  s.min = low;
  s.max = high;
  s.dark = double(dark) / (s.count * measurement.channels());
  s.bright = double(bright) / (s.count * measurement.channels());
  // Up to a million pixels give a step of 1; 1500 x 1000 gives the square root of 1.5, rounded up
  // to 2.
  const auto step = std::uint32_t(std::max(1.0, std::ceil(std::sqrt(s.count / 1e6))));
  double energy = 0;
  std::uint64_t n = 0;
  const auto g = [&](std::uint32_t x, std::uint32_t y) { return double(*picture.gray_at(x, y)); };
  for (std::uint32_t y = 1; y + 1 < picture.height(); ++y)
    for (std::uint32_t x = 1; x + 1 < picture.width(); ++x) {
      // The grid is counted from the picture's origin, not the region's corner. Only the centre
      // pixel must be inside the region; its eight neighbours may lie outside, but the loop bounds
      // keep them in the picture.
      if (x % step || y % step || !inside(x, y)) continue;
      const double gx = g(x + 1, y - 1) + 2 * g(x + 1, y) + g(x + 1, y + 1) - g(x - 1, y - 1) -
                        2 * g(x - 1, y) - g(x - 1, y + 1);
      const double gy = g(x - 1, y + 1) + 2 * g(x, y + 1) + g(x + 1, y + 1) - g(x - 1, y - 1) -
                        2 * g(x, y - 1) - g(x + 1, y - 1);
      energy += gx * gx + gy * gy;
      ++n;
    }
  // The weights 1, 2, 1 add up to 4, so the quarter brings the result back to grey levels: an
  // upright edge from 0 to 100 gives gx = 400 and a value of 100. With no pixel sampled, focus
  // stays empty.
  if (n) s.focus = 0.25 * std::sqrt(energy / n);
  return s;
}

void expect_near(const PictureStats& got, const PictureStats& want) {
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.min, want.min);
  EXPECT_EQ(got.max, want.max);
  EXPECT_NEAR(got.mean, want.mean, 1e-9);
  // Wider than for the mean, since subtracting two large squares and taking the root magnifies
  // rounding differences.
  EXPECT_NEAR(got.stddev, want.stddev, 1e-6);
  EXPECT_NEAR(got.dark, want.dark, 1e-12);
  EXPECT_NEAR(got.bright, want.bright, 1e-12);
  ASSERT_EQ(got.focus.has_value(), want.focus.has_value());
  if (want.focus) {
    EXPECT_NEAR(*got.focus, *want.focus, 1e-6);
  }
}

TEST(RegionStats, MatchesTheDefinitionForGreyAndColourPictures) {
  struct Case {
    std::uint32_t w, h;
    FrameFormat format;
    double cx, cy, rw, rh;
  };
  // The third region spans x 45 to 75 and y -13 to 17, of which 19 columns and 17 rows are in the
  // picture.
  const Case cases[] = {
      {64, 48, FrameFormat::Mono8, 32, 24, 64, 48},            // whole picture
      {64, 48, FrameFormat::Rgb8, 20.3, 30.7, 17.2, 9},        // inside, fractional edges
      {64, 48, FrameFormat::Mono8, 60, 2, 30, 30},             // reaching past two borders
      {1500, 1000, FrameFormat::Mono8, 750, 500, 1500, 1000},  // focus on every second pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.cx << "," << c.cy);
    const Frame picture = random_frame(c.w, c.h, c.format, c.w + c.h);
    const auto got = region_stats(picture, picture, rectangle(c.cx, c.cy, c.rw, c.rh));
    ASSERT_TRUE(got.has_value());
    expect_near(*got, by_definition(picture, picture, c.cx - c.rw / 2, c.cy - c.rh / 2,
                                    c.cx + c.rw / 2, c.cy + c.rh / 2));
  }
}

TEST(RegionStats, SharesComeFromTheMeasurementFrameOnlyWhenItIsThePicturesSize) {
  const Frame picture = random_frame(40, 30, FrameFormat::Mono8, 1);
  const Frame colour = random_frame(40, 30, FrameFormat::Rgb8, 2);
  const Region region = rectangle(20, 15, 40, 30);
  const auto three_samples = region_stats(picture, colour, region);
  expect_near(*three_samples, by_definition(picture, colour, 0, 0, 40, 30));
  const Frame other = random_frame(40, 30, FrameFormat::Mono8, 7);
  expect_near(*region_stats(picture, other, region), by_definition(picture, other, 0, 0, 40, 30));

  const auto other_size =
      region_stats(picture, random_frame(20, 15, FrameFormat::Mono8, 3), region);
  ASSERT_TRUE(other_size.has_value());
  // The picture has black and white samples of its own, so zeros show that its shares are not used
  // as a substitute.
  EXPECT_EQ(other_size->dark, 0);
  EXPECT_EQ(other_size->bright, 0);
  EXPECT_EQ(other_size->count, 1200u);
}

TEST(RegionStats, NothingInTheRegionAndNoInnerPixelForFocus) {
  const Frame picture = random_frame(10, 10, FrameFormat::Mono8, 4);
  EXPECT_FALSE(region_stats(picture, picture, rectangle(50, 50, 4, 4)).has_value());
  // This one lies within the picture but spans 4.75 to 5.25, between the pixel centres 4.5 and
  // 5.5.
  EXPECT_FALSE(region_stats(picture, picture, rectangle(5, 5, 0.5, 0.5)).has_value());
  // A band along the top row has pixels but none with a neighbour above.
  const auto top = region_stats(picture, picture, rectangle(5, 0.5, 10, 1));
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(top->count, 10u);
  EXPECT_FALSE(top->focus.has_value());
}

TEST(RegionStats, SameResultForAnyThreadCount) {
  // Rows split into bands on the pixel threads; every figure must match one thread exactly, for a
  // grey and a colour picture, a region with a rotated edge, and clip shares from another frame.
  const Frame grey = random_frame(700, 460, FrameFormat::Mono8, 5);
  const Frame colour = random_frame(700, 460, FrameFormat::Rgb8, 6);
  Region region;
  region.shapes.push_back({ShapeOp::Add, Rect{{350, 230}, 500, 300, 0.4}});
  region.shapes.push_back({ShapeOp::Add, Rect{{40, 40}, 60, 60, 0}});
  for (const Frame* picture : {&grey, &colour}) {
    std::optional<PictureStats> one;
    {
      // The inner braces end this override before the loop below makes its own.
      const ThreadCountOverride threads(1);
      one = region_stats(*picture, colour, region);
    }
    ASSERT_TRUE(one.has_value());
    ASSERT_TRUE(one->focus.has_value());
    for (const std::uint32_t count : {2u, 3u, 7u, 16u}) {
      SCOPED_TRACE(::testing::Message() << count << " threads");
      const ThreadCountOverride threads(count);
      // Compared without a tolerance: floating-point sums can change in their last digits when
      // grouped differently, so a total that depends on how rows are split would show here.
      EXPECT_EQ(region_stats(*picture, colour, region), one);
    }
  }
  // And the split result is still the definition's, here on a whole picture.
  const ThreadCountOverride threads(5);
  expect_near(*region_stats(grey, grey, rectangle(350, 230, 700, 460)),
              by_definition(grey, grey, 0, 0, 700, 460));
}

}  // namespace
}  // namespace velmor
