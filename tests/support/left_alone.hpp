// Waiting until files have been left alone for a while: a folder source trusts a picture it read
// ahead of time only from a file nothing had changed for a moment before that read.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

#include "os/file.hpp"

namespace velmor::test {

// Returns once no file of `folder` has changed in the last `quiet` (by the times the system
// stamps on its changes).
inline void wait_until_left_alone(const std::filesystem::path& folder,
                                  std::chrono::milliseconds quiet) {
  using Clock = std::chrono::system_clock;
  std::int64_t latest_ns = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    os::FileStatus info;
    if (os::status_of(entry.path(), info, true) != 0) continue;
    if (info.changed_ns > latest_ns) latest_ns = info.changed_ns;
  }
  const Clock::time_point quiet_from =
      Clock::time_point(
          std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(latest_ns))) +
      quiet;
  while (Clock::now() < quiet_from) std::this_thread::sleep_until(quiet_from);
}

}  // namespace velmor::test
