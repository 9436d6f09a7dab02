/*
 * Works out how far a machine's clock is from this computer's and puts it into words.
 * compare_clocks takes the agent's clock as read halfway through the request and gives half the
 * travel time as the margin; clock_is_off and clock_words then use that offset and margin. Times
 * are in milliseconds, and sizes are handled unsigned so that the extreme offsets also work.
 */
#include "cli/target/clock_words.hpp"

#include <fmt/format.h>

#include <limits>

namespace velmor::cli {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

constexpr std::uint64_t kMinute = 60'000;
constexpr std::uint64_t kHour = 60 * kMinute;
constexpr std::uint64_t kDay = 24 * kHour;

// a - b, held at the ends of the range: an agent may answer with any clock it likes.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  // Only taking away a negative number can overflow upwards, so the sign of `b` tells which end
  // was passed.
  if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? kMax : kMin;
  return difference;
}

std::uint64_t magnitude(std::int64_t ms) {
  // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in the signed
  // type.
  return ms < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(ms)
                : static_cast<std::uint64_t>(ms);
}

}  // namespace

std::optional<ClockComparison> compare_clocks(const ClockReading& reading) {
  if (!reading.agent_clock) return std::nullopt;
  // This computer's clock is read as ms since 1970, so both readings lie well inside the range.
  const auto sent = static_cast<std::int64_t>(reading.sent_at);
  const auto received = static_cast<std::int64_t>(reading.answered_at);
  // Zero when the clock reads earlier at the answer than at the sending, so the margin cannot be
  // negative.
  const std::int64_t travel = std::max(received, sent) - sent;
  ClockComparison comparison;
  comparison.desk_ms = sent + (received - sent) / 2;
  comparison.machine_ms = *reading.agent_clock;
  // Sent at 1000 and answered at 1301, the travel is 301: an agent clock of 61150 gives 61150 -
  // 1000 - 150 = 60000, with a margin of 151, rounded up.
  comparison.offset_ms = saturating_sub(saturating_sub(*reading.agent_clock, sent), travel / 2);
  comparison.within_ms = (travel + 1) / 2;
  return comparison;
}

bool clock_is_off(std::int64_t offset_ms, std::int64_t within_ms) {
  const std::uint64_t size = magnitude(offset_ms);
  const auto margin = static_cast<std::uint64_t>(std::max<std::int64_t>(within_ms, 0));
  // The first test keeps the unsigned subtraction from wrapping. With a margin of 1000, an offset
  // of 61000 is not off but 61001 is.
  return size > margin && size - margin > kMinute;
}

std::string duration_text(std::int64_t ms) {
  const std::uint64_t size = magnitude(ms);
  if (size < kMinute) return fmt::format("{} s", size / 1000);
  if (size < kHour) return fmt::format("{} min", size / kMinute);
  if (size < kDay) {
    const std::uint64_t minutes = size % kHour / kMinute;
    if (minutes == 0) return fmt::format("{} h", size / kHour);
    return fmt::format("{} h {} min", size / kHour, minutes);
  }
  // From a day up the minutes are dropped: 104400000 ms is 1 day and 18000000 ms over, so "1 day 5
  // h".
  const std::uint64_t days = size / kDay;
  std::string text = days == 1 ? std::string("1 day") : fmt::format("{} days", days);
  const std::uint64_t hours = size % kDay / kHour;
  if (hours >= 1) text += fmt::format(" {} h", hours);
  return text;
}

std::string clock_words(std::string_view name, std::int64_t offset_ms, std::int64_t within_ms) {
  if (!clock_is_off(offset_ms, within_ms)) {
    return fmt::format("{}'s clock agrees with this computer's, to within a minute", name);
  }
  // An offset of zero never gets here, so what is not ahead is behind.
  return fmt::format("{}'s clock is {} {} this computer's", name, duration_text(offset_ms),
                     offset_ms > 0 ? "ahead of" : "behind");
}

std::string offset_words(std::int64_t offset_ms) {
  // No margin is applied here: 500 ms reads "0 s ahead;".
  if (offset_ms == 0) return "already right;";
  return fmt::format("{} {};", duration_text(offset_ms), offset_ms > 0 ? "ahead" : "behind");
}

}  // namespace velmor::cli
