#include "platform/system_clock.hpp"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/civil_date.hpp"
#include "base/path_text.hpp"
#include "platform/child_process.hpp"

namespace velmor::platform {

std::optional<std::filesystem::path> default_hwclock_path() {
  for (const char* place : {"/usr/sbin/hwclock", "/sbin/hwclock"}) {
    std::error_code error;
    if (std::filesystem::exists(utf8_path(place), error)) return utf8_path(place);
  }
  return std::nullopt;
}

bool run_hwclock(const std::filesystem::path& program, std::chrono::milliseconds limit) {
  return run_child({path_utf8(program), "--systohc"}, limit).succeeded();
}

std::int64_t LinuxSystemClock::now_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

#ifdef _WIN32

// Setting the clock on Windows takes the system-time privilege and SetSystemTime, still to come:
// the Windows build refuses with ENOSYS, which set_system_clock words as not available.
int LinuxSystemClock::set_realtime(std::int64_t, std::int64_t) {
  return ENOSYS;
}

bool LinuxSystemClock::write_board_clock() {
  return false;
}

#else

int LinuxSystemClock::set_realtime(std::int64_t seconds, std::int64_t nanoseconds) {
  timespec time{};
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(nanoseconds);
  return ::clock_settime(CLOCK_REALTIME, &time) == 0 ? 0 : errno;
}

bool LinuxSystemClock::write_board_clock() {
  const std::optional<std::filesystem::path> program =
      hwclock_given_ ? hwclock_ : default_hwclock_path();
  return program && run_hwclock(*program, limit_);
}

#endif

Result<bool> set_system_clock(SystemClock& clock, std::int64_t ms) {
  const int error = clock.set_realtime(floor_div(ms, 1000), floor_mod(ms, 1000) * 1'000'000);
  if (error == EPERM) {
    return Error(
        "the agent is not allowed to set this computer's clock. Installed from a desk it runs as "
        "the system account on Windows and as root on Linux, which may; set the clock on that "
        "computer by hand, or install Velmor there again from the Machines page",
        ErrorKind::Other);
  }
#ifdef _WIN32
  if (error == ENOSYS) {
    return Error("setting this computer's clock is not available in the Windows build yet",
                 ErrorKind::Unavailable);
  }
#endif
  if (error != 0) {
    return Error("the clock could not be set: " + std::string(std::strerror(error)), ErrorKind::Io);
  }
  return clock.write_board_clock();
}

}  // namespace velmor::platform
