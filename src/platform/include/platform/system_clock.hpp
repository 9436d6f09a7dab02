// The machine's clock: reading it, setting it, and copying it into the board's battery-backed
// clock, behind one seam so that only the Linux body ever touches the real clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace velmor::platform {

class SystemClock {
 public:
  virtual ~SystemClock() = default;
  // Milliseconds since 1970-01-01 00:00:00 UTC (negative before).
  virtual std::int64_t now_ms() = 0;
  // Sets the real-time clock to whole seconds since 1970 and nanoseconds (0 to 999,999,999):
  // 0, or the system's error number.
  virtual int set_realtime(std::int64_t seconds, std::int64_t nanoseconds) = 0;
  // Copies the system clock into the board's own clock; whether that worked.
  virtual bool write_board_clock() = 0;
};

// How long the board's clock may take to be written before its program is killed.
inline constexpr std::chrono::milliseconds kHardwareClockLimit{10'000};

// The hwclock program at its fixed place, /usr/sbin/hwclock else /sbin/hwclock (never looked up
// on the search path); none when neither exists.
std::optional<std::filesystem::path> default_hwclock_path();

// Runs `program --systohc` with its output discarded, killed after `limit`: true exactly when it
// started and ended with exit status 0.
bool run_hwclock(const std::filesystem::path& program, std::chrono::milliseconds limit);

// The Linux clock: clock_gettime and clock_settime on CLOCK_REALTIME, and hwclock for the board's
// clock (at `hwclock`, by default default_hwclock_path()).
class LinuxSystemClock final : public SystemClock {
 public:
  LinuxSystemClock() = default;
  LinuxSystemClock(std::optional<std::filesystem::path> hwclock, std::chrono::milliseconds limit)
      : hwclock_(std::move(hwclock)), limit_(limit), hwclock_given_(true) {}

  std::int64_t now_ms() override;
  int set_realtime(std::int64_t seconds, std::int64_t nanoseconds) override;
  bool write_board_clock() override;

 private:
  std::optional<std::filesystem::path> hwclock_;
  std::chrono::milliseconds limit_ = kHardwareClockLimit;
  bool hwclock_given_ = false;
};

// Sets the system clock to `ms` (seconds rounded toward minus infinity, the non-negative rest as
// nanoseconds) and then writes the board's clock: whether the board's clock was written too, or
// why the system clock could not be set ("the agent is not allowed to set this computer's
// clock. ..." when the system refuses the right, else "the clock could not be set: {}").
Result<bool> set_system_clock(SystemClock& clock, std::int64_t ms);

}  // namespace velmor::platform
