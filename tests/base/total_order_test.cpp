#include "base/total_order.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace velmor {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kNegNan = -std::numeric_limits<double>::quiet_NaN();

std::vector<std::uint64_t> bits_of(const std::vector<double>& values) {
  std::vector<std::uint64_t> out;
  for (double v : values) out.push_back(std::bit_cast<std::uint64_t>(v));
  return out;
}

TEST(TotalOrder, KeysFollowTheIeeeTotalOrder) {
  // Ascending in the total order, each strictly before the next.
  const double ascending[] = {kNegNan, -kInf,  -1e300, -1.0,  -5e-324, -0.0,
                              0.0,     5e-324, 1.0,    1e300, kInf,    kNan};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(total_order_less(ascending[i], ascending[i + 1])) << i;
    EXPECT_FALSE(total_order_less(ascending[i + 1], ascending[i])) << i;
  }
  EXPECT_EQ(total_order_key(0.0), 0);
  EXPECT_EQ(total_order_key(-0.0), -1);
  EXPECT_FALSE(total_order_less(kNan, kNan));
}

TEST(TotalOrder, SortNumbersAscending) {
  struct Case {
    std::vector<double> in, want;
  };
  const Case cases[] = {
      {{}, {}},
      {{kNan}, {kNan}},
      {{kInf, kNan, 1.0, kNegNan}, {kNegNan, 1.0, kInf, kNan}},
      {{0.0, -0.0, kInf, -kInf, 0.0}, {-kInf, -0.0, 0.0, 0.0, kInf}},
      {{3, 1, 2, 1}, {1, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<double> v = c.in;
    sort_numbers_ascending(v);
    EXPECT_EQ(bits_of(v), bits_of(c.want));
  }
}

}  // namespace
}  // namespace velmor
