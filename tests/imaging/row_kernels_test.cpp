// The vectorised row kernels: every operation built on them gives the same pixels on either
// instruction set and at any thread count, the grey conversion is the exact integer formula,
// pixel buffers are reused, and the chain hands its buffers on instead of copying them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "base/parallel_rows.hpp"
#include "imaging/box_filter.hpp"
#include "imaging/gray.hpp"
#include "imaging/image_chain.hpp"
#include "imaging/morphology.hpp"
#include "imaging/pixel_format.hpp"
#include "imaging/pixel_pool.hpp"
#include "imaging/polar_unwrap.hpp"
#include "imaging/row_kernels.hpp"
#include "imaging/threshold.hpp"
#include "noise_pictures.hpp"

namespace velmor::imaging {
namespace {

using testing::colour_noise;
using testing::noise;

std::vector<std::uint8_t> bytes_of(const Gray& g) {
  return {g.pixels.begin(), g.pixels.end()};
}

// The picture of the grey picture's bytes as a camera payload, `width` samples wide.
std::vector<std::uint8_t> demosaic(const Gray& in, std::uint32_t width, std::uint32_t code) {
  const RawCameraFrame raw{in.pixels, width, in.height, code};
  const Frame rgb = picture_from_camera_pixels(raw).value();
  return {rgb.data().begin(), rgb.data().end()};
}

// A slanted ring sector round the middle of a 203 x 531 picture, unwrapped.
std::vector<std::uint8_t> unwrapped(const Frame& picture) {
  Region region;
  region.shapes.push_back(
      {ShapeOp::Add, RingSector{Point{101.3, 265.7}, 95, 90.5, 40, 37, 10, 300}});
  const StripPlan plan =
      plan_strip(region, 0, StripDirection::clockwise, OuterEdge::bottom).value();
  Transform pose;
  pose.m = {{{1.01, 0.02, -0.7}, {-0.015, 0.99, 1.3}, {0.00001, -0.00002, 1}}};
  const auto strip = unwrap_strip(picture, plan, pose).value();
  EXPECT_TRUE(strip.has_value());
  if (!strip) return {};
  return {strip->data().begin(), strip->data().end()};
}

// The strip as the one-point-at-a-time form works it: each point mapped, checked, clamped and
// blended on its own, as before the sampling went by passes over a row.
TEST(RowKernels, PolarUnwrapByPassesIsTheOnePointAtATimeForm) {
  const Gray in = noise(203, 531, 7);
  const Frame picture = frame_of(gray_copy(in));
  Region region;
  region.shapes.push_back(
      {ShapeOp::Add, RingSector{Point{101.3, 265.7}, 95, 90.5, 40, 37, 10, 300}});
  const StripPlan plan =
      plan_strip(region, 0, StripDirection::clockwise, OuterEdge::bottom).value();
  Transform pose;
  pose.m = {{{1.01, 0.02, -0.7}, {-0.015, 0.99, 1.3}, {0.00001, -0.00002, 1}}};
  const std::vector<std::uint8_t> ours = unwrapped(picture);
  ASSERT_EQ(ours.size(), std::size_t{plan.columns} * plan.rows);
  const double pi = 3.14159265358979323846;
  int differ = 0;
  for (std::uint32_t j = 0; j < plan.rows; ++j) {
    const double f = (j + 0.5) / plan.rows;
    const double rx = 40 + f * (95 - 40), ry = 37 + f * (90.5 - 37);
    for (std::uint32_t k = 0; k < plan.columns; ++k) {
      const double a = (10.0 + 300) - (k + 0.5) / plan.columns * 300;
      const double x = 101.3 + rx * std::cos(a * pi / 180);
      const double y = 265.7 - ry * std::sin(a * pi / 180);
      const auto& m = pose.m;
      const double d = m[2][0] * x + m[2][1] * y + m[2][2];
      const double px = (m[0][0] * x + m[0][1] * y + m[0][2]) / d;
      const double py = (m[1][0] * x + m[1][1] * y + m[1][2]) / d;
      const double u = std::clamp(px - 0.5, 0.0, 202.0), v = std::clamp(py - 0.5, 0.0, 530.0);
      const auto ix = static_cast<std::uint32_t>(u), iy = static_cast<std::uint32_t>(v);
      const double fx = u - ix, fy = v - iy;
      const double q00 = in.at(ix, iy), q10 = in.at(std::min(ix + 1, 202u), iy);
      const double q01 = in.at(ix, std::min(iy + 1, 530u));
      const double q11 = in.at(std::min(ix + 1, 202u), std::min(iy + 1, 530u));
      const double value =
          (q11 * fx + q01 * (1 - fx)) * fy + (q10 * fx + q00 * (1 - fx)) * (1 - fy);
      const auto whole = static_cast<int>(value);
      const int level = std::min(whole + (value - whole >= 0.5 ? 1 : 0), 255);
      if (ours[std::size_t{j} * plan.columns + k] != level) ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
}

// Each operation on odd-sized pictures, tall enough that 16 threads get bands of their own.
TEST(RowKernels, EveryOperationIsTheSameOnEitherPathAndAnyThreadCount) {
  const Gray in = noise(203, 531, 7);
  const Gray narrow = noise(1, 77, 8);
  const Frame colour = colour_noise(203, 531, 9);
  const std::vector<std::pair<std::string, std::function<std::vector<std::uint8_t>()>>> ops = {
      {"blur 3", [&] { return bytes_of(box_blur(in, 1)); }},
      {"blur 9", [&] { return bytes_of(box_blur(in, 4)); }},
      {"blur 31", [&] { return bytes_of(box_blur(in, 15)); }},
      {"blur 261", [&] { return bytes_of(box_blur(in, 130)); }},
      {"blur 61 on a column", [&] { return bytes_of(box_blur(narrow, 30)); }},
      {"blur 7 on a column", [&] { return bytes_of(box_blur(narrow, 3)); }},
      {"local mean 9",
       [&] { return bytes_of(adaptive_binarize(in, 4, AdaptiveMode::local_mean, 0, true)); }},
      {"niblack 15",
       [&] { return bytes_of(adaptive_binarize(in, 7, AdaptiveMode::niblack, -0.2, false)); }},
      {"erode 3", [&] { return bytes_of(morphology(in, MorphKind::erode, 3, 3, 1)); }},
      {"dilate 31", [&] { return bytes_of(morphology(in, MorphKind::dilate, 31, 31, 1)); }},
      {"open 5x1 twice", [&] { return bytes_of(morphology(in, MorphKind::open, 5, 1, 2)); }},
      {"close 1x7", [&] { return bytes_of(morphology(in, MorphKind::close, 1, 7, 1)); }},
      {"otsu", [&] { return bytes_of(binarize(in, otsu_level(in), true)); }},
      {"binarize 99.5 black", [&] { return bytes_of(binarize(in, 99.5, false)); }},
      {"grey of colour", [&] { return bytes_of(gray_of(colour)); }},
      {"polar unwrap grey", [&] { return unwrapped(frame_of(gray_copy(in))); }},
      {"demosaic BayerRG8", [&] { return demosaic(in, in.width, 0x01080009); }},
      {"demosaic BayerGB8", [&] { return demosaic(in, in.width, 0x0108000A); }},
      {"demosaic BayerGR12", [&] { return demosaic(in, in.width / 2, 0x01100010); }},
      {"demosaic BayerRG12Packed", [&] { return demosaic(in, in.width / 2, 0x010C002B); }},
      {"demosaic BayerBG10p", [&] { return demosaic(in, in.width / 2, 0x010A0052); }},
      {"polar unwrap colour", [&] { return unwrapped(colour); }},
  };
  for (const auto& [name, op] : ops) {
    std::vector<std::uint8_t> expected;
    {
      const BaselineKernelsOverride baseline;
      const ThreadCountOverride one(1);
      expected = op();
    }
    for (const bool forced : {false, true}) {
      for (const std::uint32_t threads : {1u, 2u, 5u, 16u}) {
        const ThreadCountOverride count(threads);
        std::optional<BaselineKernelsOverride> baseline;
        if (forced) baseline.emplace();
        EXPECT_EQ(op(), expected) << name << " at " << threads << " threads"
                                  << (forced ? ", baseline forced" : "");
      }
    }
  }
}

// A picture of over a million pixels (odd sides, so pairs run across rows and one pixel is left
// over) counted as one band, as two and more, and a second time on the same thread: always the
// plain count.
TEST(RowKernels, LargePicturesCountTheSameLevelsAsSmallBands) {
  Gray in = noise(1031, 1021, 11);
  std::fill(in.pixels.begin(), in.pixels.begin() + in.pixels.size() / 3, std::uint8_t{200});
  std::array<std::uint64_t, 256> plain{};
  for (const std::uint8_t v : in.pixels) ++plain[v];
  for (const std::uint32_t threads : {1u, 1u, 2u, 5u, 16u}) {
    const ThreadCountOverride count(threads);
    EXPECT_EQ(grey_histogram(in), plain) << threads << " threads";
  }
}

// Rows of runs of one level (changing level, of any length, some starting mid-word) between
// stretches of noise, counted through both kernel sets: always the plain count.
TEST(RowKernels, RunsOfOneLevelCountAsThePlainCount) {
  std::mt19937 random(5);
  for (const RowKernels* kernels : {&sse2_row_kernels(), &row_kernels()}) {
    for (int trial = 0; trial < 200; ++trial) {
      std::vector<std::uint8_t> row;
      while (row.size() < 600) {
        const std::size_t length = random() % 40;
        const auto level = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 235);
        if (random() % 3 == 0) {
          for (std::size_t k = 0; k < length; ++k)
            row.push_back(static_cast<std::uint8_t>(random()));
        } else {
          row.insert(row.end(), length, level);
        }
      }
      std::array<std::uint32_t, 4 * 256> tallies{};
      kernels->count_levels(tallies.data(), row.data(), row.size());
      std::array<std::uint32_t, 256> plain{};
      for (const std::uint8_t v : row) ++plain[v];
      for (std::size_t v = 0; v < 256; ++v) {
        ASSERT_EQ(tallies[v] + tallies[256 + v] + tallies[512 + v] + tallies[768 + v], plain[v])
            << "level " << v << " of trial " << trial;
      }
    }
  }
}

// Every reachable (R, G, B), through both kernel sets, against the formula with its division.
TEST(RowKernels, GreyOfRgbIsTheExactIntegerFormulaForEveryColour) {
  std::vector<std::uint8_t> rgb(256 * 256 * 3), grey(256 * 256);
  for (const RowKernels* kernels : {&sse2_row_kernels(), &row_kernels()}) {
    int wrong = 0;
    for (unsigned r = 0; r < 256; ++r) {
      for (unsigned i = 0; i < 256 * 256; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(r);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(i & 255);
      }
      kernels->grey_of_rgb(grey.data(), rgb.data(), grey.size());
      for (unsigned i = 0; i < 256 * 256; ++i)
        if (grey[i] != gray_of_rgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The first and last byte under a level, through both kernel sets, against the plain search: rows
// of every length round the chunk size, marks anywhere or nowhere, both flips and the end levels.
TEST(RowKernels, FirstAndLastUnderALevelAreThePlainSearch) {
  std::mt19937 random(11);
  for (const RowKernels* kernels : {&sse2_row_kernels(), &row_kernels()}) {
    for (std::size_t n = 0; n < 300; n += (n < 140 ? 1 : 37)) {
      for (const std::uint8_t flip : {std::uint8_t{0}, std::uint8_t{0xff}}) {
        for (const std::uint32_t level : {0u, 1u, 100u, 200u, 255u, 256u}) {
          // Mostly clear of the level, with at most two marks placed at random.
          std::vector<std::uint8_t> row(n, static_cast<std::uint8_t>(flip ^ 255));
          for (int k = 0; k < static_cast<int>(random() % 3) && n > 0; ++k) {
            row[random() % n] = static_cast<std::uint8_t>(random());
          }
          std::size_t first = n;
          std::size_t last = n;
          for (std::size_t i = 0; i < n; ++i) {
            if (static_cast<std::uint32_t>(row[i] ^ flip) < level) {
              if (first == n) first = i;
              last = i;
            }
          }
          ASSERT_EQ(kernels->first_under(row.data(), n, flip, level), first) << n << " " << level;
          ASSERT_EQ(kernels->last_under(row.data(), n, flip, level), last) << n << " " << level;
        }
      }
    }
  }
}

// The threshold as a comparison agrees with the level compared in doubles, for levels between
// whole values, on them, outside 0 to 255, and NaN (which no pixel reaches).
TEST(RowKernels, BinarizeAgreesWithTheComparisonInDoubles) {
  Gray all{256, 1, std::vector<std::uint8_t>(256)};
  for (int v = 0; v < 256; ++v) all.pixels[v] = static_cast<std::uint8_t>(v);
  for (const double level : {-1.0, 0.0, 0.5, 127.0, 127.25, 254.5, 255.0, 255.5, 1e9,
                             std::numeric_limits<double>::quiet_NaN()}) {
    for (const bool white : {true, false}) {
      const Gray out = binarize(all, level, white);
      for (int v = 0; v < 256; ++v) {
        const bool above = static_cast<double>(v) >= level;
        ASSERT_EQ(out.pixels[v], above == white ? 255 : 0) << "level " << level << " value " << v;
      }
    }
  }
}

TEST(PixelPool, GivesBackABufferOfTheSameSizeAndReleasesOnASizeChange) {
  constexpr std::size_t kBytes = 3 * kPooledBufferMinBytes + 5;
  const std::uint8_t* first = nullptr;
  {
    const Gray g = gray_buffer(static_cast<std::uint32_t>(kBytes), 1);
    first = g.pixels.data();
  }
  EXPECT_GE(pooled_pixel_buffers(), 1u);
  {
    const Gray again = gray_buffer(static_cast<std::uint32_t>(kBytes), 1);
    EXPECT_EQ(again.pixels.data(), first);
    EXPECT_EQ(again.pixels.size(), kBytes);
  }
  // A picture of another size releases the kept ones; so many dying at once keep only the bound.
  {
    std::vector<Gray> many;
    for (std::size_t i = 0; i < kPooledBufferCount + 3; ++i)
      many.push_back(gray_buffer(static_cast<std::uint32_t>(kBytes + 1), 1));
  }
  EXPECT_EQ(pooled_pixel_buffers(), kPooledBufferCount);
  // Small buffers are never kept.
  { const Gray small = gray_buffer(10, 10); }
  EXPECT_EQ(pooled_pixel_buffers(), kPooledBufferCount);
}

TEST(ImageChain, ReadsAGreyPictureInPlaceAndHandsEachResultOn) {
  Image input;
  input.frame = frame_of(noise(41, 23, 3));
  const ChainRun empty = run_chain({}, input);
  EXPECT_EQ(empty.current.frame.data().data(), input.frame.data().data());

  Op blur{OpKind::blur, Blur{3}};
  Op erode{OpKind::erode, Morph{3, 3, 1}};
  const ChainRun run = run_chain({blur, erode}, input);
  ASSERT_EQ(run.stages.size(), 2u);
  EXPECT_EQ(run.current.frame.data().data(), run.stages[1].frame.data().data());
  EXPECT_EQ(bytes_of(gray_of(run.stages[0].frame)), bytes_of(box_blur(noise(41, 23, 3), 1)));
  EXPECT_EQ(bytes_of(gray_of(run.current.frame)),
            bytes_of(morphology(box_blur(noise(41, 23, 3), 1), MorphKind::erode, 3, 3, 1)));
}

}  // namespace
}  // namespace velmor::imaging
