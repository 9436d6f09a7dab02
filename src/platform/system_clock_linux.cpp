// This computer's clock on Linux: clock_gettime and clock_settime on CLOCK_REALTIME, and hwclock
// at its fixed place for the board's clock.
#ifndef _WIN32

#include <time.h>

#include <cerrno>

#include "platform/system_clock.hpp"

namespace velmor::platform {
namespace {

class LinuxSystemClock final : public SystemClock, RealtimeClock {
 public:
  std::int64_t now_ms() override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }

  Result<bool> set(std::int64_t ms) override { return set_realtime_clock(*this, ms); }

 private:
  int set_realtime(std::int64_t seconds, std::int64_t nanoseconds) override {
    timespec time{};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(nanoseconds);
    return ::clock_settime(CLOCK_REALTIME, &time) == 0 ? 0 : errno;
  }

  bool write_board_clock() override {
    const std::optional<std::filesystem::path> program = default_hwclock_path();
    return program && run_hwclock(*program, kHardwareClockLimit);
  }
};

}  // namespace

std::unique_ptr<SystemClock> this_computer_clock() {
  return std::make_unique<LinuxSystemClock>();
}

}  // namespace velmor::platform

#endif
