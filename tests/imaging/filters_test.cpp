// The pixel operations of the image chain: box blur, thresholds by neighbourhood, morphology,
// Otsu and the stretch, against hand-worked pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "base/parallel_rows.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/exact_division.hpp"
#include "imaging/morphology.hpp"
#include "imaging/row_kernels.hpp"
#include "imaging/threshold.hpp"
#include "noise_pictures.hpp"

namespace velmor::imaging {
namespace {

Gray picture(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) {
  return Gray{w, h, std::move(px)};
}

using testing::noise;

TEST(BoxBlur, ClipsTheWindowAtTheBorderAndRoundsHalvesUp) {
  // The last pixel's window holds two pixels: (1 + 1) / 2 = 1.
  EXPECT_EQ(box_blur(picture(3, 1, {0, 0, 1}), 1).pixels, (std::vector<std::uint8_t>{0, 0, 1}));
  // Two pixels 0 and 1 average to 0.5, which rounds up.
  EXPECT_EQ(box_blur(picture(2, 1, {0, 1}), 1).pixels, (std::vector<std::uint8_t>{1, 1}));
  // A window much larger than the picture is the mean of the whole picture.
  EXPECT_EQ(box_blur(picture(2, 2, {0, 10, 20, 30}), 100).pixels,
            (std::vector<std::uint8_t>{15, 15, 15, 15}));
}

// Window sums from a summed-area table: the reference for the running sums, whose small, large
// and very large windows take different paths.
struct Sums {
  std::int64_t w, h;
  std::vector<std::int64_t> s, q;  // (w + 1) x (h + 1)

  explicit Sums(const Gray& g)
      : w(g.width), h(g.height), s((w + 1) * (h + 1), 0), q((w + 1) * (h + 1), 0) {
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) {
        const std::int64_t v = g.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        const auto i = (y + 1) * (w + 1) + x + 1;
        s[i] = v + s[i - 1] + s[i - w - 1] - s[i - w - 2];
        q[i] = v * v + q[i - 1] + q[i - w - 1] - q[i - w - 2];
      }
  }
  // Sum, sum of squares and count over the (2r + 1)-square round (x, y) clipped to the picture.
  std::array<std::int64_t, 3> at(std::int64_t x, std::int64_t y, std::int64_t r) const {
    const std::int64_t x0 = std::max<std::int64_t>(x - r, 0), x1 = std::min(x + r + 1, w);
    const std::int64_t y0 = std::max<std::int64_t>(y - r, 0), y1 = std::min(y + r + 1, h);
    const auto box = [&](const std::vector<std::int64_t>& t) {
      return t[y1 * (w + 1) + x1] - t[y0 * (w + 1) + x1] - t[y1 * (w + 1) + x0] +
             t[y0 * (w + 1) + x0];
    };
    return {box(s), box(q), (x1 - x0) * (y1 - y0)};
  }
};

// On either kernel set, on a picture narrower than most of the windows as well, and on one so
// bright that the small windows' sums come near their largest.
TEST(BoxBlur, MatchesSummedAreasForSmallLargeAndPictureWideWindows) {
  Gray bright = noise(261, 40, 11);
  for (std::uint8_t& level : bright.pixels) level = static_cast<std::uint8_t>(255 - level % 3);
  for (const bool baseline : {false, true}) {
    std::optional<BaselineKernelsOverride> forced;
    if (baseline) forced.emplace();
    for (const Gray& in : {noise(261, 263, 9), noise(5, 40, 10), bright}) {
      const Sums sums(in);
      for (std::uint32_t r : {0u, 1u, 2u, 3u, 4u, 9u, 15u, 130u, 200u, 1000000u}) {
        const Gray ours = box_blur(in, r);
        const Gray niblack = adaptive_binarize(in, r, AdaptiveMode::niblack, 0.4, true);
        int blur_differ = 0, niblack_differ = 0;
        for (std::uint32_t y = 0; y < in.height; ++y)
          for (std::uint32_t x = 0; x < in.width; ++x) {
            const auto [s, q, n] = sums.at(x, y, r);
            blur_differ += ours.at(x, y) != (s + n / 2) / n;
            const double mean = static_cast<double>(s) / static_cast<double>(n);
            const double variance = static_cast<double>(q) / static_cast<double>(n) - mean * mean;
            const double level = mean + 0.4 * std::sqrt(std::max(variance, 0.0));
            niblack_differ += (niblack.at(x, y) == 255) != (in.at(x, y) >= level);
          }
        EXPECT_EQ(blur_differ, 0) << in.width << " wide, radius " << r << ", baseline " << baseline;
        EXPECT_EQ(niblack_differ, 0) << in.width << " wide, radius " << r;
      }
    }
  }
}

// Written over the picture's own bytes, through its ring of rows and the rows held back at each
// band's edges, the blur gives the out-of-place bytes: windows small and large, pictures tall and
// as short as a band's edges, on one thread and on bands worked side by side; the wide picture
// holds back enough rows at 8 threads for them to go in by bands too.
TEST(BoxBlur, OverThePictureGivesTheBytesOfAFreshOne) {
  const struct {
    std::uint32_t width, height;
    std::vector<std::uint32_t> radii;
  } cases[] = {
      {261, 517, {0, 1, 2, 4, 15, 130, 1000000}},
      {37, 5, {0, 1, 2, 4, 15, 130, 1000000}},
      {3, 700, {0, 1, 2, 4, 15, 130, 1000000}},
      {2000, 1200, {15}},
  };
  for (const std::uint32_t threads : {1u, 3u, 8u}) {
    const ThreadCountOverride workers(threads);
    for (const auto& c : cases) {
      const Gray in = noise(c.width, c.height, c.width + c.height);
      for (const std::uint32_t r : c.radii) {
        const Gray fresh = box_blur(in, r);
        Gray over = in;
        box_blur_over(GrayOver{over.width, over.height, over.pixels}, r);
        EXPECT_TRUE(over.pixels == fresh.pixels)
            << in.width << " x " << in.height << ", radius " << r << ", " << threads << " threads";
      }
    }
  }
}

// The pointwise operations give the same bytes over the picture as into a fresh one.
TEST(Binarize, OverThePictureGivesTheBytesOfAFreshOne) {
  const ThreadCountOverride workers(4);
  const Gray in = noise(301, 299, 24);
  const auto same = [](const Gray& a, const Gray& b) { return a.pixels == b.pixels; };
  for (const double level : {-1.0, 0.0, 100.5, 200.0, 256.0}) {
    for (const bool white : {true, false}) {
      Gray over = in;
      binarize_over(GrayOver{over.width, over.height, over.pixels}, level, white);
      EXPECT_TRUE(same(over, binarize(in, level, white))) << level << " " << white;
    }
  }
  for (const LevelRange range : {LevelRange::min_max, LevelRange::std_dev, LevelRange::custom}) {
    Gray over = in;
    window_level_over(GrayOver{over.width, over.height, over.pixels}, range, 1.5, 40, 180);
    EXPECT_TRUE(same(over, window_level(in, range, 1.5, 40, 180))) << static_cast<int>(range);
  }
}

// The means' multiply-shift: the bound that makes it exact holds for every divisor a window of up
// to 2^24 pixels has, with the least shift it may be given; every numerator of small divisors and
// the numerators round each multiple of large ones come out as the division, through both
// kernel sets (whose even and odd lanes take different paths).
TEST(BoxBlur, MeansByMultiplyAndShiftAreTheIntegerQuotients) {
  int loose = 0;
  for (std::uint64_t n = 2; n <= (std::uint64_t{1} << 24); ++n) {
    const std::uint32_t k = exact_division_shift(n);
    const std::uint64_t m = exact_division_multiplier(n, k);
    const std::uint64_t excess = m * n - (std::uint64_t{1} << k), largest = 255 * n + n / 2;
    if (excess >= n || largest * excess >= (std::uint64_t{1} << k)) ++loose;
  }
  EXPECT_EQ(loose, 0);
  const std::vector<std::uint64_t> divisors = {
      2, 3, 7, 9, 16, 25, 49, 120, 121, 255, 961, 3721, 65280, std::uint64_t{1} << 24};
  for (const RowKernels* kernels : {&sse2_row_kernels(), &row_kernels()}) {
    for (const std::uint64_t n : divisors) {
      // The least shift and the largest it meets beside this divisor (windows differ at most 4x).
      for (const std::uint32_t k : {exact_division_shift(n), exact_division_shift(4 * n)}) {
        const std::uint64_t m = exact_division_multiplier(n, k);
        if (m > 0xffffffffu) continue;
        std::vector<std::uint32_t> x;
        if (n <= 961) {
          for (std::uint64_t v = 0; v < 256 * n; ++v) x.push_back(static_cast<std::uint32_t>(v));
        } else {
          for (std::uint64_t q = 0; q < 256; ++q)
            for (const std::uint64_t v : {q * n, q * n + 1, q * n + n - 1, q * n + n / 2})
              x.push_back(static_cast<std::uint32_t>(std::min(v, 256 * n - 1)));
        }
        const std::vector<std::uint32_t> zero(x.size(), 0);
        std::vector<std::uint8_t> q(x.size());
        kernels->window_means(q.data(), x.data(), zero.data(), 0, static_cast<std::uint32_t>(m), k,
                              x.size());
        int wrong = 0;
        for (std::size_t i = 0; i < x.size(); ++i) wrong += q[i] != x[i] / n;
        EXPECT_EQ(wrong, 0) << "divisor " << n << ", shift " << k;
      }
    }
  }
}

TEST(AdaptiveBinarize, FlatPictureIsAllForegroundAndNiblackBiasMovesTheLevel) {
  EXPECT_EQ(adaptive_binarize(picture(3, 2, std::vector<std::uint8_t>(6, 77)), 1,
                              AdaptiveMode::local_mean, 0, true)
                .pixels,
            std::vector<std::uint8_t>(6, 255));
  // Row 0, 100, 0 with a window of three: the middle pixel's level is 33.3 (local mean) or
  // 33.3 + bias x 47.1 (niblack); a bias of 1.5 puts the level above 100. The end pixels' windows
  // hold two pixels, mean 50.
  const Gray row = picture(3, 1, {0, 100, 0});
  EXPECT_EQ(adaptive_binarize(row, 1, AdaptiveMode::niblack, 1.3, true).pixels[1], 255);
  EXPECT_EQ(adaptive_binarize(row, 1, AdaptiveMode::niblack, 1.5, true).pixels[1], 0);
  EXPECT_EQ(adaptive_binarize(row, 1, AdaptiveMode::local_mean, 0, false).pixels,
            (std::vector<std::uint8_t>{255, 0, 255}));
}

// The places where `ours` is not the extreme of the element round each place of `in`, the
// element cut off at the picture's edges.
int window_extreme_differences(const Gray& in, const Gray& ours, MorphKind kind, std::uint32_t ew,
                               std::uint32_t eh) {
  int differ = 0;
  for (std::int64_t y = 0; y < in.height; ++y)
    for (std::int64_t x = 0; x < in.width; ++x) {
      int lo = 255, hi = 0;
      for (std::int64_t v = std::max<std::int64_t>(y - eh / 2, 0);
           v <= std::min<std::int64_t>(y + eh / 2, in.height - 1); ++v)
        for (std::int64_t u = std::max<std::int64_t>(x - ew / 2, 0);
             u <= std::min<std::int64_t>(x + ew / 2, in.width - 1); ++u) {
          lo = std::min<int>(lo, in.at(u, v));
          hi = std::max<int>(hi, in.at(u, v));
        }
      differ += ours.at(x, y) != (kind == MorphKind::erode ? lo : hi);
    }
  return differ;
}

TEST(Morphology, MatchesTheWindowExtremeForElementsOfEverySpan) {
  // Elements just above and below powers of two, and taller or wider than the picture.
  const Gray in = noise(37, 29, 6);
  const std::pair<std::uint32_t, std::uint32_t> elements[] = {{3, 1},   {5, 3},  {7, 9},  {9, 5},
                                                              {15, 17}, {17, 1}, {1, 33}, {81, 61}};
  for (const auto& [ew, eh] : elements)
    for (MorphKind kind : {MorphKind::erode, MorphKind::dilate}) {
      const Gray ours = morphology(in, kind, ew, eh, 1);
      EXPECT_EQ(window_extreme_differences(in, ours, kind, ew, eh), 0) << ew << " x " << eh;
    }
}

// The 3 x 3 element works two rows at a time and a row in groups of 32 places: pictures one,
// two and an odd number of rows high, and rows shorter than a group, of one group and a bit, and
// of several groups and a part, with the vector kernels and the baseline's two passes, whole and
// split into bands between threads.
TEST(Morphology, TheSquareOfThreeMatchesTheWindowExtremeAtEveryWidth) {
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{3, 1},  {4, 2},  {31, 3},  {34, 5},
                                                           {65, 4}, {97, 7}, {130, 1}, {200, 71}};
  for (const auto& [w, h] : sizes)
    for (const bool baseline : {false, true})
      for (const std::uint32_t threads : {1u, 3u}) {
        std::optional<BaselineKernelsOverride> forced;
        if (baseline) forced.emplace();
        const ThreadCountOverride workers(threads);
        const Gray in = noise(w, h, w + h);
        for (MorphKind kind : {MorphKind::erode, MorphKind::dilate}) {
          const Gray ours = morphology(in, kind, 3, 3, 1);
          EXPECT_EQ(window_extreme_differences(in, ours, kind, 3, 3), 0)
              << w << " x " << h << (baseline ? ", plain kernels, " : ", ") << threads
              << " threads";
        }
      }
}

TEST(Morphology, DilateGrowsAPointIntoTheElementClippedAtTheBorder) {
  Gray in{20, 20, std::vector<std::uint8_t>(400, 0)};
  in.pixels[2 * 20 + 3] = 200;  // (3, 2)
  const Gray out = morphology(in, MorphKind::dilate, 11, 11, 1);
  int lit = 0;
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) {
      const bool inside = x <= 8 && y <= 7;
      EXPECT_EQ(out.at(x, y), inside ? 200 : 0) << x << "," << y;
      lit += inside;
    }
  EXPECT_EQ(lit, 9 * 8);
  EXPECT_EQ(morphology(noise(9, 9, 3), MorphKind::erode, 1, 1, 50).pixels, noise(9, 9, 3).pixels);
}

TEST(Morphology, OpenRunsAllErosionsBeforeTheDilations) {
  // A 3-wide bright bar survives erode-dilate once but not two erosions of a 3-wide element.
  Gray in{9, 1, {0, 0, 0, 9, 9, 9, 0, 0, 0}};
  EXPECT_EQ(morphology(in, MorphKind::open, 3, 1, 1).pixels, in.pixels);
  EXPECT_EQ(morphology(in, MorphKind::open, 3, 1, 2).pixels, std::vector<std::uint8_t>(9, 0));
}

TEST(Otsu, ChoosesTheLowestBestLevelAndHalfAboveIt) {
  EXPECT_EQ(otsu_level(picture(4, 1, {10, 200, 10, 200})), 10.5);
  EXPECT_EQ(otsu_level(picture(3, 1, {50, 50, 50})), 0.5);
  EXPECT_EQ(otsu_level(picture(0, 0, {})), 0.5);

  // The split of a histogram: with levels 0 and 2 the splits after 0 and after the empty bin 1
  // score the same, and the lower wins; one level alone, or nothing, splits nowhere.
  std::array<std::uint64_t, 256> histogram{};
  histogram[0] = histogram[2] = 1;
  EXPECT_EQ(otsu_split(histogram), std::optional<std::uint32_t>(0));
  histogram[0] = 0;
  EXPECT_EQ(otsu_split(histogram), std::nullopt);
  EXPECT_EQ(otsu_split({}), std::nullopt);
}

TEST(Binarize, LevelItselfIsAboveAndBlackForegroundInverts) {
  const Gray in = picture(2, 1, {127, 128});
  EXPECT_EQ(binarize(in, 128, true).pixels, (std::vector<std::uint8_t>{0, 255}));
  EXPECT_EQ(binarize(in, 128, false).pixels, (std::vector<std::uint8_t>{255, 0}));
}

TEST(WindowLevel, StretchesRoundsHalfAwayAndFlattensOneLevel) {
  EXPECT_EQ(window_level(picture(3, 1, {150, 90, 250}), LevelRange::custom, 1, 100, 200).pixels,
            (std::vector<std::uint8_t>{128, 0, 255}));
  EXPECT_EQ(window_level(picture(2, 1, {40, 40}), LevelRange::min_max, 1, 0, 0).pixels,
            (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(window_level(picture(2, 1, {40, 40}), LevelRange::std_dev, 1, 0, 0).pixels,
            (std::vector<std::uint8_t>{0, 0}));
  // Mean 100, deviation 50: one sigma maps 50 to 0 and 150 to 255.
  EXPECT_EQ(window_level(picture(2, 1, {50, 150}), LevelRange::std_dev, 1, 0, 0).pixels,
            (std::vector<std::uint8_t>{0, 255}));
}

}  // namespace
}  // namespace velmor::imaging
