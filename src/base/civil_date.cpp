/*
 * Converts between day counts from 1970-01-01 and calendar dates, reads dates from text and
 * formats times in UTC. The formatters split a time into a day and a rest with floor_div and
 * floor_mod, then pass the day to civil_from_days; days_from_civil is its inverse.
 */
#include "base/civil_date.hpp"

#include <fmt/format.h>

namespace velmor {

// Rounds down where C++ rounds toward zero: -1 / 86400 gives -1, so a second before 1970 belongs
// to the day before.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

// For a positive `b` the result lies in 0 to b - 1: -1 and 86400 give 86399.
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// Day counts and dates convert through eras of 400 years (146097 days), counted from 0000-03-01
// so that a leap day is the last day of its year.
CivilDate civil_from_days(std::int64_t days) {
  // Moves the count's start from 1970-01-01 back to 0000-03-01. Day 0 becomes 719468, which is era
  // 4 and day 135080 within it.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term is for the era's final day:
  // 146096 gives 145999 / 365 = 399, where without it the year would come out as 400. Day 135080
  // gives year 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and 153 is the length of March to July, a pattern of 31 and 30
  // days that repeats. Day 306 of the year gives month 10, which is January, and day 1.
  const unsigned mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year: 369 + 1600 + 1 = 1970.
  date.year = static_cast<std::int64_t>(yoe) + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

// Runs the same steps backwards: 1970-01-01 becomes year 1969 counted from March, day 306, and so
// day 0. The fields are not checked here.
std::int64_t days_from_civil(const CivilDate& date) {
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = date.month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

namespace {

// One or more decimal digits and nothing else, small enough for a date field.
std::optional<std::int64_t> date_number(std::string_view text) {
  // Nine digits at most, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::optional<CivilDate> read_civil_date(std::string_view text) {
  // Two dashes split the text. A leading minus leaves the year empty and a third dash lands in the
  // day, so date_number refuses both.
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto year = date_number(text.substr(0, first));
  const auto month = date_number(text.substr(first + 1, second - first - 1));
  const auto day = date_number(text.substr(second + 1));
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  return CivilDate{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

std::string utc_time_text(std::int64_t ms) {
  const std::int64_t days = floor_div(ms, 86'400'000);
  // The part below a second is dropped; -1 ms shows as 23:59:59 of the day before 1970.
  const std::int64_t in_day = floor_mod(ms, 86'400'000) / 1000;
  const CivilDate date = civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", date.year, date.month, date.day,
                     in_day / 3600, in_day / 60 % 60, in_day % 60);
}

std::string utc_date_text(std::int64_t seconds) {
  const CivilDate date = civil_from_days(floor_div(seconds, 86400));
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace velmor

namespace velmor {

std::string format_civil_date(std::int64_t seconds) {
  const CivilDate date = civil_from_days(floor_div(seconds, 86400));
  // 3661 seconds into a day are written as 010101.
  const std::int64_t in_day = floor_mod(seconds, 86400);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", date.year, date.month, date.day,
                     in_day / 3600, in_day / 60 % 60, in_day % 60);
}

}  // namespace velmor
