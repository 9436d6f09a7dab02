/*
 * Checks the conversion between day numbers, counted from 1970-01-01, and calendar dates, then the
 * reading of date text and the writing of UTC times. Times before 1970 run through all of it,
 * because they need division that rounds down.
 */
#include <gtest/gtest.h>

#include "base/civil_date.hpp"

namespace velmor {
namespace {

// Day -719'468 is 1 March of year 0. The day before it is 29 February, so year 0 counts as a leap
// year.
TEST(CivilDate, DaysAndDatesConvertBothWays) {
  const std::pair<std::int64_t, CivilDate> known[] = {
      {0, {1970, 1, 1}},       {-1, {1969, 12, 31}},     {59, {1970, 3, 1}},
      {11'016, {2000, 2, 29}}, {20'787, {2026, 11, 30}}, {-719'468, {0, 3, 1}},
      {-719'469, {0, 2, 29}},  {-719'529, {-1, 12, 31}}, {2'932'896, {9999, 12, 31}},
  };
  for (const auto& [days, date] : known) {
    EXPECT_EQ(civil_from_days(days), date) << days;
    EXPECT_EQ(days_from_civil(date), days) << days;
  }
  // Covers about 2190 years on either side of 1970.
  for (std::int64_t days = -800'000; days <= 800'000; days += 7) {
    ASSERT_EQ(days_from_civil(civil_from_days(days)), days);
  }
  // A day past its month's end counts on.
  EXPECT_EQ(days_from_civil({2026, 2, 31}), days_from_civil({2026, 3, 3}));
}

TEST(CivilDate, ReadsYearMonthDay) {
  EXPECT_EQ(read_civil_date("2026-11-30"), (CivilDate{2026, 11, 30}));
  EXPECT_EQ(read_civil_date("0001-01-01"), (CivilDate{1, 1, 1}));
  for (const char* text : {"2026-00-01", "2026-13-01", "2026-01-00", "2026-01-32", "2026-1-",
                           "-2026-01-01", "2026/01/01", "2026-01-01-", "+2026-01-01", "", "2026"}) {
    EXPECT_EQ(read_civil_date(text), std::nullopt) << text;
  }
}

// Input is in milliseconds and the fraction is dropped downwards: -1 belongs to second -1, hence
// 23:59:59. Truncating division would give second 0 and the wrong day.
TEST(CivilDate, UtcTimeText) {
  EXPECT_EQ(utc_time_text(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(utc_time_text(1'795'939'503'999), "2026-11-29 08:05:03 UTC");
  EXPECT_EQ(utc_time_text(-1), "1969-12-31 23:59:59 UTC");
  EXPECT_EQ(utc_time_text(-62'135'596'800'001), "0000-12-31 23:59:59 UTC");
  EXPECT_EQ(utc_time_text(-59'042'995'200'000), "0099-01-01 00:00:00 UTC");
  EXPECT_EQ(floor_div(-1, 1000), -1);
  EXPECT_EQ(floor_mod(-1, 1000), 999);
  EXPECT_EQ(floor_div(1999, 1000), 1);
}

}  // namespace
}  // namespace velmor
