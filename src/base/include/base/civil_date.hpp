// Calendar dates on the proleptic Gregorian calendar, counted in days since 1970-01-01, and the
// UTC text of a time in milliseconds since 1970.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1 to 12
  unsigned day = 1;    // 1 to 31

  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// a / b rounded toward minus infinity (b > 0), and the non-negative remainder that goes with it.
std::int64_t floor_div(std::int64_t a, std::int64_t b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);

// The date of a day counted from 1970-01-01 (day 0), earlier days negative.
CivilDate civil_from_days(std::int64_t days);
// The day count of a date. A day past the end of its month counts on into the next.
std::int64_t days_from_civil(const CivilDate& date);

// "YYYY-MM-DD" read as three numbers of digits joined by "-", the month 1 to 12 and the day 1 to
// 31; none for any other text.
std::optional<CivilDate> read_civil_date(std::string_view text);

// "2026-11-29 08:05:03 UTC": the UTC date and time of `ms` milliseconds since 1970, the seconds
// rounded toward minus infinity; the year is written with at least four digits.
std::string utc_time_text(std::int64_t ms);

// "2026-03-14": the UTC date of whole seconds since 1970, the year with at least four digits.
std::string utc_date_text(std::int64_t seconds);

}  // namespace velmor

namespace velmor {

// "YYYYMMDD-HHMMSS": the compact UTC stamp of whole seconds since 1970 used in file names.
std::string format_civil_date(std::int64_t seconds);

}  // namespace velmor
