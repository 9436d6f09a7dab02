// The agent's side of the line it keeps running: the line folder it runs by default, the tail of
// the line's log, and the line's state as the desk asks for it. The supervisor that starts the
// line's child and starts it again is not part of this build: none is installed, so the line
// reports that nothing runs it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmor {

// Why nothing runs while no supervisor is installed.
inline constexpr std::string_view kNoLineRuns = "this agent runs no line";

// <home>/line/<this machine's name with every character other than an ASCII letter or digit
// made "_", "_" trimmed from both ends, or "this_line" when nothing is left>. The home folder's
// failure is passed up; nothing is created.
Result<std::filesystem::path> default_line_folder();

// The last `count` lines of the folder's runtime.log joined by line feeds (a line's CR LF end
// counts as its end); the empty text when the log cannot be read.
std::string line_log_tail(const std::filesystem::path& folder, std::size_t count);

// The state of the agent's line.
struct LineStatus {
  bool running = false;                   // the line's child runs
  std::optional<std::int64_t> since;      // seconds since 1970 when that child started
  std::optional<std::int32_t> last_exit;  // the exit code of the last child that ended
  std::optional<std::string> idle;        // why nothing runs; none while the line runs
  std::optional<std::int64_t> stopped;    // the stop marker's value
};
LineStatus line_status();

// What a stop or start of the agent's line did.
struct LineAction {
  std::optional<std::int64_t> stopped;  // the stop marker read back: seconds since 1970
  std::optional<std::string> idle;      // why the line does not run
  bool running = false;                 // the line's child runs
  bool already = false;                 // the line was already as asked
};

// Stops the agent's line and marks it stopped, or takes the mark away and starts it; with no
// line runtime in this build both fail with "this agent runs no line".
Result<LineAction> line_stop_request();
Result<LineAction> line_start_request();

// The agent's one flag that the line was switched over (after `activate` or `rollback` of its
// line succeeded): raised by the verb route, taken and cleared by the line's supervisor. A raise
// is never lost between the two.
void raise_switched_over();
// Whether it was raised since the last take; clears it.
bool take_switched_over();

// Takes over the line in `folder` when the agent starts: ends what an earlier agent left running
// there and installs the line's supervisor. With no line runtime in this build it installs none,
// and the line stays as it is.
void end_previous_line(const std::filesystem::path& folder);

// --- The supervised line (interim in branch `lines`, until the runtime's own lands) ---

// The running child of a line: its process id (the leader of its own process group) and, for a
// tethered line, this process's end of the pipe that is its standard input.
struct LineChild {
  pid_t pid = -1;
  int input = -1;
};

// One supervised line folder.
struct Line {
  std::optional<std::uint64_t> since;  // seconds since 1970 at which the held child started
  std::optional<LineChild> child;
  std::filesystem::path folder;
  std::optional<std::string> live_id;  // the live identity the child was started on
  std::optional<std::int32_t> last_exit;
  std::optional<std::chrono::steady_clock::time_point> retry_at;
  bool tethered = false;
};

// The program a line's child runs and that a line run is recognised by; this program's own
// executable unless set (tests set the built program).
void set_line_program(std::filesystem::path program);

Status line_start(Line& line);
void line_stop_child(Line& line);
// The periodic step; false only when a tethered line found its stopped marker.
bool line_restart(Line& line, bool switched);
Result<LineAction> stop_from_desk(Line& line);
Result<LineAction> start_from_desk(Line& line);
LineStatus line_state(const Line& line);

void append_line_log(const std::filesystem::path& folder, std::string_view text);
// "2026-03-01 07:05 UTC"; "a time it did not record" for 0.
std::string format_when(std::uint64_t seconds);
// The id in the folder's runtime.pid when that process is a line run of this folder.
std::optional<std::uint32_t> running_line_pid(const std::filesystem::path& folder);
// Whether `pid` runs the line program with `watch` and `folder` as its first two arguments.
bool is_line_process(std::uint32_t pid, const std::filesystem::path& folder);

}  // namespace velmor
