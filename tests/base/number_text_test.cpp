#include "base/number_text.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

namespace velmor {
namespace {

struct Case {
  double value;
  const char* number;
  const char* decimal;
};

TEST(NumberText, WritesShortestPlainDigits) {
  const Case cases[] = {
      {0.0, "0", "0.0"},
      {-0.0, "-0", "-0.0"},
      {5.0, "5", "5.0"},
      {-12.0, "-12", "-12.0"},
      {2.5, "2.5", "2.5"},
      {1000.0, "1000", "1000.0"},
      {0.001, "0.001", "0.001"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333", "0.3333333333333333"},
      {1e21, "1000000000000000000000", "1000000000000000000000.0"},
      {1e-7, "0.0000001", "0.0000001"},
      {-2.5e-3, "-0.0025", "-0.0025"},
      {123456.789, "123456.789", "123456.789"},
      {9007199254740993.0, "9007199254740992", "9007199254740992.0"},
      {std::numeric_limits<double>::infinity(), "inf", "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
      {std::nan(""), "NaN", "NaN"},
      {-std::nan(""), "NaN", "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(number_text(c.value), c.number) << c.number;
    EXPECT_EQ(decimal_text(c.value), c.decimal) << c.number;
  }
}

TEST(NumberText, FixedDecimalsRoundToNearestTiesToEven) {
  struct FixedCase {
    double value;
    int decimals;
    const char* text;
  };
  // 0.25 and 0.0625 are exact ties; 0.35 lies just below its written value.
  const FixedCase cases[] = {{2.0, 2, "2.00"},  {0.25, 1, "0.2"},     {0.75, 1, "0.8"},
                             {0.35, 1, "0.3"},  {83.3333, 1, "83.3"}, {0.0625, 3, "0.062"},
                             {-0.04, 1, "-0.0"}};
  for (const FixedCase& c : cases) EXPECT_EQ(fixed_text(c.value, c.decimals), c.text) << c.text;
  // The largest double's exact 309 digits fit.
  EXPECT_EQ(fixed_text(DBL_MAX, 1).size(), 311u);
  EXPECT_EQ(fixed_text(std::nan(""), 3), "NaN");
  EXPECT_EQ(fixed_text(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(NumberText, ExtremesAreWrittenOutInFull) {
  const std::string tiny = number_text(5e-324);
  EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");

  const std::string max = number_text(DBL_MAX);
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 17), "17976931348623157");
  EXPECT_EQ(max.find_first_not_of('0', 17), std::string::npos);
  EXPECT_EQ(decimal_text(DBL_MAX), max + ".0");

  for (double v : {5e-324, DBL_MAX, -DBL_MAX, DBL_MIN, 1e21, 1e-7}) {
    EXPECT_EQ(number_text(v).find_first_of("eE"), std::string::npos) << v;
    ASSERT_TRUE(parse_number(number_text(v))) << v;
    EXPECT_EQ(*parse_number(number_text(v)), v);
  }
}

TEST(NumberText, ParsesWhatItWritesAndExponents) {
  struct Parse {
    const char* text;
    double value;
  };
  const Parse cases[] = {
      {"5", 5.0},         {"5.0", 5.0},        {"-0.0025", -0.0025}, {"1e21", 1e21},
      {"2.5E-3", 0.0025}, {"0.0000001", 1e-7}, {"inf", HUGE_VAL},    {"-inf", -HUGE_VAL},
  };
  for (const Parse& c : cases) {
    auto v = parse_number(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  auto negative_zero = parse_number("-0");
  ASSERT_TRUE(negative_zero);
  EXPECT_TRUE(*negative_zero == 0.0 && std::signbit(*negative_zero));
  auto nan = parse_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(NumberText, RefusesTextThatIsNotOneWholeNumber) {
  for (const char* text : {"", " 5", "5 ", "5x", "+5", "1e", "abc", "nan", "infinity", "0x10",
                           "1e400", "--1", "1,5"}) {
    EXPECT_FALSE(parse_number(text)) << '"' << text << '"';
  }
}

TEST(NumberText, RandomDoublesRoundTrip) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach every exponent; a few are NaN or infinite and are skipped.
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    auto back = parse_number(text);
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << text;
    auto back_decimal = parse_number(decimal_text(value));
    ASSERT_TRUE(back_decimal);
    ASSERT_EQ(*back_decimal, value);
  }
}

TEST(NumberText, ParsesUnsignedDecimals) {
  EXPECT_EQ(parse_unsigned_decimal("0"), 0u);
  EXPECT_EQ(parse_unsigned_decimal("+42"), 42u);
  EXPECT_EQ(parse_unsigned_decimal("18446744073709551615"), UINT64_MAX);
  for (const char* text :
       {"", "+", "-1", "18446744073709551616", " 1", "1 ", "1e3", "++1", "0x1"}) {
    EXPECT_EQ(parse_unsigned_decimal(text), std::nullopt) << text;
  }
  // A limit is the largest number read; one below a digit refuses every number but 0.
  EXPECT_EQ(parse_unsigned_decimal("4294967295", UINT32_MAX), UINT32_MAX);
  EXPECT_EQ(parse_unsigned_decimal("4294967296", UINT32_MAX), std::nullopt);
  EXPECT_EQ(parse_unsigned_decimal("0", 0), 0u);
  EXPECT_EQ(parse_unsigned_decimal("9", 5), std::nullopt);
}

}  // namespace
}  // namespace velmor
