// Rounding halves away from zero, exactly, on both systems: the largest value below one half stays
// below, however the C library underneath would do it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Rounding, HalvesGoAwayFromZeroAndNothingBelowAHalfGoesUp) {
  const double below_half = std::nextafter(0.5, 0.0);  // 0.49999999999999994
  struct Case {
    double in;
    double out;
  };
  const Case cases[] = {
      {below_half, 0.0},
      {-below_half, -0.0},
      {0.5, 1.0},
      {-0.5, -1.0},
      {1.5, 2.0},
      {2.5, 3.0},
      {-2.5, -3.0},
      {0.3, 0.0},
      {-0.3, -0.0},
      {4503599627370497.0, 4503599627370497.0},  // 2^52 + 1: already whole
      {9007199254740993.0, 9007199254740993.0},  // past 2^53
      {std::nextafter(2.5, 0.0), 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hexfloat << c.in);
    // Read through a volatile, so the compiler cannot round the constant itself.
    const volatile double in = c.in;
    EXPECT_EQ(std::round(in), c.out);
    EXPECT_EQ(std::signbit(std::round(in)), std::signbit(c.out));
    EXPECT_EQ(std::lround(in), static_cast<long>(c.out));
    EXPECT_EQ(std::llround(in), static_cast<long long>(c.out));
  }
  const volatile double infinite = std::numeric_limits<double>::infinity();
  const volatile double not_a_number = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(std::round(infinite), infinite);
  EXPECT_TRUE(std::isnan(std::round(not_a_number)));
}

TEST(Rounding, TheFloatFormsAgree) {
  const volatile float below_half = std::nextafter(0.5F, 0.0F);
  const volatile float two_and_a_half = 2.5F;
  EXPECT_EQ(std::round(below_half), 0.0F);
  EXPECT_EQ(std::round(-below_half), -0.0F);
  EXPECT_EQ(std::round(two_and_a_half), 3.0F);
  EXPECT_EQ(std::lround(below_half), 0L);
  EXPECT_EQ(std::llround(-two_and_a_half), -3LL);
}

}  // namespace
