// The agent's answer to a desk that asks it to set this computer's clock: the request checked,
// a time from before this build refused, and the clock set through a SystemClock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_clock.hpp"

namespace velmor::platform {

// The build date, the first ten characters of `built` (a build's UTC time, "2026-11-30T..."),
// when the UTC day of `ms` is earlier than the day before that date; none otherwise, and none
// when `built` does not begin with a date "YYYY-MM-DD".
std::optional<std::string> clock_not_before_build(std::int64_t ms, std::string_view built);

struct ClockReply {
  int status = 0;    // 200, 400, 403 or 409
  std::string body;  // one compact JSON object, members in byte order
};

// The body {"unix_ms": <ms since 1970>} as the agent receives it, answered:
// 400 when it names no time as a signed 64-bit integer, 409 when the time is before the build
// made on `built`, 403 when the clock could not be set, else 200 with `hardware_clock`, `now_ms`
// and `was_ms`. Nothing is changed unless the reply is 200.
ClockReply set_clock_request(std::string_view body, std::string_view built, SystemClock& clock);

}  // namespace velmor::platform
