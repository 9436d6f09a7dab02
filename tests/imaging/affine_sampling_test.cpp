// The affine row reader against the one-place reader, cell by cell and bit for bit, over rows
// whose cells start at whole and fractional places, with the vector kernel and with the plain
// forms.
#include "imaging/affine_sampling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "imaging/gray.hpp"
#include "imaging/row_kernels.hpp"
#include "noise_pictures.hpp"

namespace velmor::imaging {
namespace {

struct Case {
  const char* name;
  double angle = 0;  // degrees
  double scale = 1;
  double divisor = 1;
  double base = 0;
  std::uint64_t first = 0;
  double y = 0.5;
  std::uint64_t n = 300;
};

Transform pose(const Case& c) {
  const double a = c.angle * std::numbers::pi / 180;
  Transform t;
  // About the picture's middle, so that a long row crosses it.
  t.m = {{{c.scale * std::cos(a), -c.scale * std::sin(a), 60 * c.divisor},
          {c.scale * std::sin(a), c.scale * std::cos(a), 20 * c.divisor},
          {0, 0, c.divisor}}};
  return t;
}

TEST(AffineRowLevels, MatchOnePlaceReads) {
  const std::vector<Case> cases = {
      {"turned 30 degrees", 30},
      {"turned back 30 degrees, further down", -30, 1, 1, -40, 0, 35.5},
      {"fractional base", 30, 1, 1, 0.375, 3, 10.5},
      {"negative fractional base", 25, 1, 1, -12.625, 2, 4.5},
      {"steep", 80, 1, 1, -30, 0, 2.5},
      {"upside down", 180, 1, 1, -70, 0, -5.5},
      {"scaled up", 12, 1.6, 1, -10, 1, 3.5},
      {"scaled down", 40, 0.4},
      {"divisor of two", 30, 1, 2, -5, 0, 1.5},
      {"far along the row", 30, 1, 1, -1e9, 1'000'000'000, 6.5},
  };
  const Frame picture = frame_of(testing::noise(123, 77, 31));
  const GreySampler sampler(picture);
  for (const Case& c : cases) {
    const Transform map = pose(c);
    const AffineRow row{&map, c.base, c.first, c.y};
    const std::optional<CellRange> cells =
        affine_row_in_picture(row, c.n, picture.width(), picture.height());
    ASSERT_TRUE(cells) << c.name;
    // Long enough to pass through the vector kernel, with a few cells left for the plain form.
    ASSERT_GE(cells->end - cells->begin, 40U) << c.name;
    const auto& m = map.m;
    std::vector<double> want;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (std::uint64_t k = cells->begin; k < cells->end; ++k) {
      const double x = c.base + static_cast<double>(c.first + k) + 0.5;
      const double px = (m[0][0] * x + m[0][1] * c.y + m[0][2]) / m[2][2];
      const double py = (m[1][0] * x + m[1][1] * c.y + m[1][2]) / m[2][2];
      want.push_back(sampler.at(px, py));
      lo = std::min(lo, want.back());
      hi = std::max(hi, want.back());
    }
    for (const bool baseline : {false, true}) {
      std::optional<BaselineKernelsOverride> forced;
      if (baseline) forced.emplace();
      std::vector<double> got(want.size());
      const LevelBounds bounds = affine_row_levels(sampler, row, *cells, got);
      std::size_t differ = 0;
      for (std::size_t k = 0; k < want.size(); ++k) {
        differ +=
            std::bit_cast<std::uint64_t>(got[k]) == std::bit_cast<std::uint64_t>(want[k]) ? 0 : 1;
      }
      EXPECT_EQ(differ, 0U) << c.name << (baseline ? ", plain forms" : "");
      EXPECT_EQ(bounds.lo, lo) << c.name;
      EXPECT_EQ(bounds.hi, hi) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmor::imaging
