// The machine's clock: reading it and setting it (with the board's battery-backed clock), behind
// one seam so that tests stand in for the real clock. Each build has its own body: the Linux one
// sets the real-time clock and runs hwclock; the Windows one takes the system-time privilege and
// sets the system time, which Windows itself keeps in the board's clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/result.hpp"

namespace velmor::platform {

class SystemClock {
 public:
  virtual ~SystemClock() = default;
  // Milliseconds since 1970-01-01 00:00:00 UTC (negative before).
  virtual std::int64_t now_ms() = 0;
  // Sets the system clock to `ms`: whether the board's battery-backed clock was written too, or
  // why the system clock could not be set.
  virtual Result<bool> set(std::int64_t ms) = 0;
};

// The clock of the computer this runs on, as this build's platform sets it.
std::unique_ptr<SystemClock> this_computer_clock();

// The text of the refusal when the system withholds the right to set its clock, on both builds.
extern const char* const kClockNotAllowed;

// --- Setting the clock the Linux way, over two calls a test can stand in for.

class RealtimeClock {
 public:
  virtual ~RealtimeClock() = default;
  // Sets the real-time clock to whole seconds since 1970 and nanoseconds (0 to 999,999,999):
  // 0, or the system's error number.
  virtual int set_realtime(std::int64_t seconds, std::int64_t nanoseconds) = 0;
  // Copies the system clock into the board's own clock; whether that worked.
  virtual bool write_board_clock() = 0;
};

// Sets `clock` to `ms` (seconds rounded toward minus infinity, the non-negative rest as
// nanoseconds) and then writes the board's clock: whether the board's clock was written too, or
// why the system clock could not be set (kClockNotAllowed when the system refuses the right,
// else "the clock could not be set: {}").
Result<bool> set_realtime_clock(RealtimeClock& clock, std::int64_t ms);

// How long the board's clock may take to be written before its program is killed.
inline constexpr std::chrono::milliseconds kHardwareClockLimit{10'000};

// The hwclock program at its fixed place, /usr/sbin/hwclock else /sbin/hwclock (never looked up
// on the search path); none when neither exists.
std::optional<std::filesystem::path> default_hwclock_path();

// Runs `program --systohc` with its output discarded, killed after `limit`: true exactly when it
// started and ended with exit status 0.
bool run_hwclock(const std::filesystem::path& program, std::chrono::milliseconds limit);

// --- Setting the clock the Windows way.

// The Windows file time (hundreds of nanoseconds since 1601-01-01 00:00 UTC) of `ms`:
// ms × 10,000 + 116,444,736,000,000,000; none when that is before 1601 or past the largest file
// time the system converts (2^63 − 1).
std::optional<std::uint64_t> windows_file_time(std::int64_t ms);

}  // namespace velmor::platform
