// The line runtime: a line folder whose live slot runs as one supervised child, this program's
// `watch` on the folder, started again a few seconds after it ends, ended when a desk stops the
// line and started again when a switch-over makes another version live. The child's id stays in
// the folder's runtime.pid and its output, with one line per event of the supervisor, goes to
// runtime.log there. The agent supervises one such line for its whole life; the editor keeps a
// table of tethered ones, whose children end when the editor ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/child_process.hpp"
#include "platform/thread_beside.hpp"

namespace velmor {

// Why nothing runs while the agent has no line.
inline constexpr std::string_view kNoLineRuns = "this agent runs no line";

// The monotonic clock a line's retries are timed by; tests hand in their own.
using LineClock = std::function<std::chrono::steady_clock::time_point()>;

// One supervised line folder. Move-only: it holds the running child, if any.
struct Line {
  Line(std::filesystem::path folder, bool tethered);

  std::optional<std::uint64_t> since;  // seconds since 1970 at which the current child started
  // The thread that copies the child's output into runtime.log; declared before the child, so
  // that the child's group is ended, and its pipes closed, before the thread is waited for.
  std::unique_ptr<platform::ThreadBeside> log_relay;
  std::optional<platform::ContainedChild> child;
  std::filesystem::path folder;           // always absolute: the child runs inside it
  std::optional<std::string> live_id;     // the live identity the child was started on
  std::optional<std::int32_t> last_exit;  // exit code of the last child that ended by itself
  std::optional<std::chrono::steady_clock::time_point> retry_at;  // no start before this
  bool tethered = false;  // the editor's lines: the child ends when this process ends
  LineClock now;          // steady_clock::now unless a test replaces it
};

// What a desk is shown of a line.
struct LineState {
  bool running = false;                   // a child is held
  std::optional<std::uint64_t> since;     // as in `Line`
  std::optional<std::uint64_t> stopped;   // the stopped marker's time
  std::optional<std::int32_t> last_exit;  // as in `Line`
  std::optional<std::string> idle;        // why nothing runs; none while a child is held
};

// The answer to a stop or start asked by a desk.
struct LineAnswer {
  std::optional<std::uint64_t> stopped;  // the stopped marker's time; set by a stop only
  std::optional<std::string> idle;       // why nothing was started
  bool running = false;
  bool already = false;  // the line was already as asked
};

// --- One line ---

// Starts the child: `<program> watch <folder> --publish --state <folder>/state.toml` in the
// folder, in a process group of its own, its output appended to runtime.log a line at a time
// (deleted first when it grew past 8 MiB, and moved to runtime.log.1 whenever it would grow past
// that while the line runs), its id written to runtime.pid. A tethered child reads a pipe this
// process holds and is told so by VELMOR_TETHERED=1. The caller holds no child.
Status line_start(Line& line);
// Ends the held child's process group (SIGTERM) and waits for it; removes runtime.pid. With a
// held child, `closing` (when not empty) is appended to runtime.log after the child's last output
// and before runtime.pid goes, so a process that waits for runtime.pid to go reads the whole log.
void line_stop_child(Line& line, std::string_view closing = {});
// The periodic step: restarts after a switch-over, ends the child when the stopped marker
// appears, notices a child that ended and starts one again 5 s later. False only for a tethered
// line that found its stopped marker: its caller drops it.
bool line_restart(Line& line, bool switched);
// A desk's stop: writes the stopped marker and ends the child.
Result<LineAnswer> stop_from_desk(Line& line);
// A desk's start: removes the stopped marker and starts the child unless one runs.
Result<LineAnswer> start_from_desk(Line& line);
LineState line_state(const Line& line);

// --- The agent's line ---

// The agent's stop, start and state of its line, each under the line's lock; without a line the
// first two fail with "this agent runs no line" and the state says so in `idle`.
Result<LineAnswer> agent_stop_line();
Result<LineAnswer> agent_start_line();
LineState line_status();
// Ends the agent line's child and removes runtime.pid, leaving no stopped marker, so the next
// agent starts the line again; this agent, about to end, starts it no more (neither its
// supervisor nor a desk's start). Nothing else without a line.
void agent_line_shutdown();
// Makes SIGTERM and SIGINT end the agent line's child (as agent_line_shutdown does) and then
// the agent, with exit code 0. Installed once; the failure of installing it.
Status end_line_on_stop_signals();
// Whether the agent runs a line (end_previous_line was called).
bool agent_runs_line();

// The agent's one flag that the line was switched over (after `activate` or `rollback` of its
// line succeeded): raised by the verb route, taken and cleared by the line's supervisor. A raise
// is never lost between the two.
void raise_switched_over();
// Whether it was raised since the last take; clears it.
bool take_switched_over();

// Ends the line run of `folder` that runtime.pid names, when it is one (its group when it leads
// one), logging it, and removes runtime.pid whatever process it named; a pid file that holds no
// number is left as it is and ends nothing.
void end_line_left_running(const std::filesystem::path& folder);

// Takes over the line in `folder` when the agent starts: ends the line run an earlier agent left
// running there, gives a fresh line the empty list of trusted desks, makes the agent's line and
// starts its supervisor thread, which steps it every 500 ms.
void end_previous_line(const std::filesystem::path& folder);

// --- Files and helpers ---

// Appends the text and a line feed to the folder's runtime.log, creating it; failures ignored.
void append_line_log(const std::filesystem::path& folder, std::string_view text);

// The last `count` lines of the folder's runtime.log joined by line feeds (a line's CR LF end
// counts as its end), those the log lacks taken from the end of runtime.log.1, where the log was
// moved when it reached its limit; the empty text when the log cannot be read. Only the ends of
// the files are read.
std::string line_log_tail(const std::filesystem::path& folder, std::size_t count);

// "<slot>:<pipeline_hash of the live slot's pipeline.lock>" (the hash empty when the lock cannot
// be read); none when the target state cannot be read or nothing is live.
std::optional<std::string> live_identity(const std::filesystem::path& folder);

// The id in the folder's runtime.pid when that process is this folder's line run.
std::optional<std::uint32_t> running_line_pid(const std::filesystem::path& folder);
// The number in the folder's runtime.pid (trimmed, unsigned 32-bit decimal), whatever process it
// names; none when the file is missing, unreadable or holds anything else.
std::optional<std::uint32_t> line_pid_file(const std::filesystem::path& folder);

// Whether `pid` is a line run of `folder`: its executable is the line program and its first two
// arguments are `watch` and that folder.
bool is_line_process(int pid, const std::filesystem::path& folder);

// The program a line's child runs and a line run is recognised by: this program's own
// executable unless set (tests set the built program). Set once, before any line starts.
void set_line_program(std::filesystem::path program);

// "2026-03-01 07:05 UTC" for seconds since 1970; "a time it did not record" for 0.
std::string format_when(std::uint64_t seconds);

// <home>/line/<this machine's name lowered, every character other than an ASCII letter or digit
// made "_", "_" trimmed from both ends, or "this_line" when nothing is left>. The home folder's
// failure is passed up; nothing is created.
Result<std::filesystem::path> default_line_folder();

}  // namespace velmor
