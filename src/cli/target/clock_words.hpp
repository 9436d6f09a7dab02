// How far a line PC's clock is from this computer's, worked out from one reading of it, and the
// words the clock command says it in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "deploy/agent_client.hpp"

namespace velmor::cli {

// What one reading says. The times are milliseconds since 1970; the offset is positive when the
// machine is ahead, and `within_ms` is how far the travel of the request leaves it uncertain.
struct ClockComparison {
  std::int64_t desk_ms = 0;  // this computer's time halfway through the request
  std::int64_t machine_ms = 0;
  std::int64_t offset_ms = 0;
  std::int64_t within_ms = 0;
};

// The comparison of a reading that carries the machine's clock; none when it carries none.
std::optional<ClockComparison> compare_clocks(const ClockReading& reading);

// Whether a clock is more than a minute off once the margin is taken off.
bool clock_is_off(std::int64_t offset_ms, std::int64_t within_ms);

// The size of a time difference, truncated: "45 s", "1 min", "3 h 12 min", "1 day 5 h", "2 days".
std::string duration_text(std::int64_t ms);

// "{name}'s clock agrees with this computer's, to within a minute", or how far ahead of or behind
// this computer's it is.
std::string clock_words(std::string_view name, std::int64_t offset_ms, std::int64_t within_ms);

// "already right;" for no offset, else "{duration} ahead;" or "{duration} behind;".
std::string offset_words(std::int64_t offset_ms);

}  // namespace velmor::cli
