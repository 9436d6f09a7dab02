// What the clock tests share: a clock they set up, and the texts its answers hold.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock_request.hpp"
#include "platform/system_clock.hpp"

namespace velmor::platform::test_clock {

inline constexpr std::string_view kBuilt = "2026-11-30T12:00:00Z";
inline constexpr std::int64_t kDay = 86'400'000;
// 2026-11-29 00:00:00 UTC.
inline constexpr std::int64_t kDayBeforeBuild = 20'786 * kDay;

inline const std::string kNoTime =
    R"({"error":"the request named no time","how":"Send {\"unix_ms\": <milliseconds since 1970>}."})";
inline const std::string kNotAllowed =
    "the agent is not allowed to set this computer's clock. Installed from a desk it runs as the "
    "system account on Windows and as root on Linux, which may; set the clock on that computer by "
    "hand, or install Velmor there again from the Machines page";

// A clock that a test sets up, set the Linux way: the readings it gives in turn, the error its
// setting meets, and how its board clock is written (a stand-in hwclock program, or a fixed
// answer).
class FakeClock final : public SystemClock, RealtimeClock {
 public:
  std::deque<std::int64_t> readings{1'000, 2'000};
  int set_error = 0;
  bool board_clock = true;
  std::optional<std::filesystem::path> hwclock;
  std::chrono::milliseconds limit{10'000};
  std::vector<std::pair<std::int64_t, std::int64_t>> sets;

  std::int64_t now_ms() override {
    const std::int64_t ms = readings.front();
    if (readings.size() > 1) readings.pop_front();
    return ms;
  }
  Result<bool> set(std::int64_t ms) override { return set_realtime_clock(*this, ms); }
  int set_realtime(std::int64_t seconds, std::int64_t nanoseconds) override {
    sets.emplace_back(seconds, nanoseconds);
    return set_error;
  }
  bool write_board_clock() override { return hwclock ? run_hwclock(*hwclock, limit) : board_clock; }
};

inline std::string body_of(std::int64_t ms) {
  return R"({"unix_ms":)" + std::to_string(ms) + "}";
}

}  // namespace velmor::platform::test_clock
