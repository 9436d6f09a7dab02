// What any process on this computer knows of a folder's line: only its files. runtime.pid names
// the run while one runs it, and the stopped marker says that it was stopped and since when.
#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/unix_clock.hpp"
#include "cli/deploy/line_table.hpp"
#include "cli/deploy/local_line.hpp"
#include "cli/shell/text_helpers.hpp"
#include "os/file_system.hpp"
#include "records/target_slots.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kStopPoll{200};
constexpr std::chrono::seconds kStopLimit{10};

// The modification time of runtime.pid in whole seconds since 1970; none when it cannot be read.
std::optional<std::uint64_t> pid_file_time(const fs::path& folder) {
  std::error_code error;
  const fs::file_time_type written = os::last_write_time(folder / "runtime.pid", error);
  if (error) return std::nullopt;
  const auto since_1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_1970).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace

LineState local_line_status(const fs::path& given) {
  const fs::path folder = canonical_line_folder(given);
  LineState state;
  const std::optional<std::uint64_t> stopped = read_stopped_marker(folder);
  state.stopped = stopped;
  if (running_line_pid(folder)) {
    state.running = true;
    state.since = pid_file_time(folder);
    return state;
  }
  if (stopped) {
    state.idle = "stopped since " + format_when(*stopped);
  } else if (!live_pipeline_path(folder)) {
    state.idle = "nothing is live on it yet";
  } else {
    state.idle = "nothing runs it on this computer";
  }
  return state;
}

Result<bool> stop_local_line(const fs::path& given) {
  const fs::path folder = canonical_line_folder(given);
  const std::optional<std::uint32_t> run = running_line_pid(folder);
  if (!run) return false;
  VELMOR_CHECK(mark_target_stopped(folder, now_unix_seconds()));
  // The editor that runs the line notices the marker at its next step and ends it; nothing here
  // ends a process itself.
  const auto marked = std::chrono::steady_clock::now();
  const auto waited_enough = [&] {
    return std::chrono::steady_clock::now() - marked >= kStopLimit;
  };
  while (running_line_pid(folder)) {
    if (waited_enough()) {
      return Error(fmt::format(
          "the stop is marked in {}, and what runs it there has not stopped after 10 s. Close the "
          "Velmor window that started it, or end the process named in runtime.pid.",
          display_path(folder)));
    }
    std::this_thread::sleep_for(kStopPoll);
  }
  // The editor writes the end of the log before it removes runtime.pid: once the file no longer
  // names the run, the log says how it ended. A window that closed at that moment leaves the file,
  // and the run has stopped all the same.
  while (line_pid_file(folder) == run && !waited_enough()) std::this_thread::sleep_for(kStopPoll);
  return true;
}

}  // namespace velmor::cli
