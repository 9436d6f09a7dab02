#include "platform/system_clock.hpp"

#include <cerrno>
#include <limits>
#include <string>

#include "base/civil_date.hpp"
#include "base/path_text.hpp"
#include "os/error_text.hpp"
#include "os/file_system.hpp"
#include "platform/child_process.hpp"

namespace velmor::platform {

const char* const kClockNotAllowed =
    "the agent is not allowed to set this computer's clock. Installed from a desk it runs as the "
    "system account on Windows and as root on Linux, which may; set the clock on that computer by "
    "hand, or install Velmor there again from the Machines page";

Result<bool> set_realtime_clock(RealtimeClock& clock, std::int64_t ms) {
  const int error = clock.set_realtime(floor_div(ms, 1000), floor_mod(ms, 1000) * 1'000'000);
  if (error == EPERM) return Error(kClockNotAllowed, ErrorKind::Other);
  if (error != 0)
    return Error("the clock could not be set: " + os::error_text(error), ErrorKind::Io);
  return clock.write_board_clock();
}

std::optional<std::filesystem::path> default_hwclock_path() {
  for (const char* place : {"/usr/sbin/hwclock", "/sbin/hwclock"}) {
    std::error_code error;
    if (os::exists(utf8_path(place), error)) return utf8_path(place);
  }
  return std::nullopt;
}

bool run_hwclock(const std::filesystem::path& program, std::chrono::milliseconds limit) {
  return run_child({path_utf8(program), "--systohc"}, limit).succeeded();
}

std::optional<std::uint64_t> windows_file_time(std::int64_t ms) {
  // 1970-01-01 in hundreds of nanoseconds since 1601-01-01.
  constexpr std::int64_t kEpoch = 116'444'736'000'000'000;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kFirstMs = -(kEpoch / 10'000);
  constexpr std::int64_t kLastMs = (kLargest - kEpoch) / 10'000;
  if (ms < kFirstMs || ms > kLastMs) return std::nullopt;
  return static_cast<std::uint64_t>(ms * 10'000 + kEpoch);
}

}  // namespace velmor::platform
