// One supervised line: starting its `watch` child, the periodic step that keeps it running, and a
// desk's stop and start of it.
#include "agent/line_runtime.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/unix_clock.hpp"
#include "line_files.hpp"
#include "line_log_relay.hpp"
#include "os/file_system.hpp"
#include "records/target_slots.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// How long after a child ended, or a start failed, the next start is tried.
constexpr std::chrono::seconds kRetryAfter{5};

constexpr std::string_view kStoppedFromDesk = "── stopped from the desk ──";

// The child gets this folder both as its working directory and as an argument, so a relative path
// would be resolved a second time inside itself. "/srv/a/../b" becomes "/srv/b" by text alone,
// without following links; when no absolute form can be had, the folder is kept as given.
fs::path absolute_folder(const fs::path& folder) {
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  return error ? folder : absolute.lexically_normal();
}

void remove_pid_file(const fs::path& folder) {
  std::error_code ignored;
  os::remove(folder / "runtime.pid", ignored);
}

// A log of exactly the limit stays. A missing log sets the error and is left at that.
void delete_oversized_log(const fs::path& log) {
  std::error_code error;
  const std::uintmax_t size = os::file_size(log, error);
  if (!error && size > kLineLogMostBytes) os::remove(log, error);
}

bool something_live(const fs::path& folder) {
  return live_pipeline_path(folder).has_value();
}

// Sets the time that line_restart waits for, read from the line's own clock, so a failing start is
// not repeated at every step.
void start_failed(Line& line, const Error& error) {
  append_line_log(line.folder, "could not start the line: " + error.text());
  line.retry_at = line.now() + kRetryAfter;
}

// The child's exit code as the line keeps it: -1 when a signal ended it.
std::int32_t exit_code_of(const platform::ChildEnd& end) {
  return end.kind == platform::ChildEnd::Kind::exited ? end.code : -1;
}

// `already` tells a child that ran before the request from one the request started.
LineAnswer running_answer(bool already) {
  LineAnswer answer;
  answer.running = true;
  answer.already = already;
  return answer;
}

LineAnswer idle_answer(std::string idle) {
  LineAnswer answer;
  answer.idle = std::move(idle);
  return answer;
}

// A held child that has ended by itself: its exit is kept, and it is forgotten.
void forget_ended_child(Line& line, const platform::ChildEnd& end) {
  line.last_exit = exit_code_of(end);
  line.child.reset();
  line.log_relay.reset();
  line.since.reset();
  // The number may be given to another process once the child is gone, so the file must not
  // outlive it.
  remove_pid_file(line.folder);
}

}  // namespace

// The steady clock keeps the retry wait unaffected by changes to the machine's time of day.
Line::Line(fs::path folder_, bool tethered_)
    : folder(absolute_folder(folder_)), tethered(tethered_), now(&std::chrono::steady_clock::now) {}

// The fields of the line are set only after the child has started, so a failed start returns with
// them unchanged. Callers let go of an earlier child first.
Status line_start(Line& line) {
  // Read before the child starts: if the live slot changes during the start, the older identity is
  // the one kept, and the next step of a tethered line sees the difference and restarts it.
  const std::optional<std::string> identity = live_identity(line.folder);
  const fs::path log = line.folder / "runtime.log";
  delete_oversized_log(log);

  // Opened and closed again just to learn that the log can be opened, so that a failure is
  // returned before any child exists.
  const os::Opened opened_log = open_line_log(log);
  if (opened_log.fd < 0) return os_error(opened_log.error).context("opening " + path_utf8(log));
  os::close(opened_log.fd);
  const std::optional<fs::path> program = line_program_path();
  if (!program) return os_error(ENOENT).context("finding this program's own file");

  platform::ChildSpec spec;
  spec.argv = {path_utf8(*program), "watch",   path_utf8(line.folder),
               "--publish",         "--state", path_utf8(line.folder / "state.toml")};
  spec.folder = line.folder;
  spec.input = line.tethered ? platform::ChildStream::pipe : platform::ChildStream::null;
  // Relayed a line at a time, so that the log can be kept within its limit while the line runs.
  spec.output = platform::ChildStream::pipe;
  spec.errors = platform::ChildStream::pipe;
  // The tether of a tethered line is its standard input, which the child watches itself.
  spec.tethered = false;
  if (line.tethered) spec.environment.emplace_back("VELMOR_TETHERED", "1");

  // Written before the start, so that the heading stands above the child's own output.
  append_line_log(line.folder,
                  fmt::format("── started {} ──",
                              utc_date_text(static_cast<std::int64_t>(now_unix_seconds()))));
  Result<platform::ContainedChild> child = platform::ContainedChild::start(spec);
  if (!child.ok()) {
    return Error(child.error()).context("starting `velmor watch` on the line");
  }
  // Both output ends go to the relay before the child is moved into the line below.
  line.log_relay =
      start_line_log_relay(line.folder, child->release_output(), child->release_errors());
  (void)write_file(line.folder / "runtime.pid", std::to_string(child->pid()));
  line.child = std::move(*child);
  line.since = now_unix_seconds();
  line.live_id = identity;
  return ok();
}

// Also works without a child: the live identity and the pid file are cleared either way. An empty
// `closing` adds nothing to the log; any other text follows the child's last output, because the
// relay has ended by then.
void line_stop_child(Line& line, std::string_view closing) {
  if (line.child) {
    platform::ContainedChild child = std::move(*line.child);
    line.child.reset();
    child.terminate_group();
    // The relay ends once it has written the child's last output.
    line.log_relay.reset();
    line.since.reset();
    if (!closing.empty()) append_line_log(line.folder, closing);
  }
  line.live_id.reset();
  remove_pid_file(line.folder);
}

// Returns false only for a tethered line that is marked stopped; a failed start or a wait still
// returns true. The order matters: the stopped marker is looked at before anything can be started.
bool line_restart(Line& line, bool switched) {
  if (switched) {
    line_stop_child(line);
    line.retry_at.reset();
  }
  if (read_stopped_marker(line.folder)) {
    if (line.child) line_stop_child(line, kStoppedFromDesk);
    return !line.tethered;
  }
  // Only a tethered line finds a change of the live slot by itself here; another one is restarted
  // through `switched`.
  if (line.tethered && line.child && live_identity(line.folder) != line.live_id) {
    line_stop_child(line, "── switched over: started again on what is live now ──");
    line.retry_at.reset();
  }
  if (line.child) {
    Result<std::optional<platform::ChildEnd>> ended = line.child->try_wait();
    // A child that cannot be asked counts as running, so a second one is never started beside it.
    if (!ended.ok() || !*ended) return true;
    forget_ended_child(line, **ended);
    line.retry_at = line.now() + kRetryAfter;
  }
  // A child found ended at 100 s sets 105 s: a step at 104 s does nothing, one at 105 s starts the
  // line.
  if (line.retry_at && line.now() < *line.retry_at) return true;
  if (!something_live(line.folder)) return true;
  if (Status started = line_start(line); !started.ok()) start_failed(line, started.error());
  return true;
}

Result<LineAnswer> stop_from_desk(Line& line) {
  // Taken before the marker is written, since afterwards it would be there in every case.
  const bool already = !line.child && read_stopped_marker(line.folder).has_value();
  // Marked before the child is ended: if the marker cannot be written, the line goes on running
  // and the desk gets the error.
  VELMOR_CHECK(mark_target_stopped(line.folder, now_unix_seconds()));
  if (line.child) line_stop_child(line, kStoppedFromDesk);
  line.retry_at.reset();
  LineAnswer answer;
  answer.stopped = read_stopped_marker(line.folder);
  answer.already = already;
  return answer;
}

// Clears the marker first, or the next periodic step would stop the line again. It starts at once,
// without waiting out an earlier retry time.
Result<LineAnswer> start_from_desk(Line& line) {
  VELMOR_CHECK(clear_stopped_marker(line.folder));
  if (line.child) {
    Result<std::optional<platform::ChildEnd>> ended = line.child->try_wait();
    // A child that cannot be asked is taken to run, as the periodic step takes it.
    if (!ended.ok() || !*ended) return running_answer(true);
    line.last_exit = exit_code_of(**ended);
  }
  line.child.reset();
  line.log_relay.reset();
  line.since.reset();
  line.retry_at.reset();
  if (!something_live(line.folder)) {
    return idle_answer(
        "nothing is live on it yet: send an inspection and switch over, and it starts");
  }
  // A failed start is answered as idle with its reason, not as an error, because start_failed has
  // set the time for the periodic step to try again.
  if (Status started = line_start(line); !started.ok()) {
    start_failed(line, started.error());
    return idle_answer(started.error().text() + "; it is tried again in a moment");
  }
  return running_answer(false);
}

// Asks no process: a child that has ended still shows as running until line_restart or
// start_from_desk notices its end. Without a child, the stopped marker is given as the reason
// before a missing live pipeline.
LineState line_state(const Line& line) {
  LineState state;
  state.running = line.child.has_value();
  state.since = line.since;
  state.last_exit = line.last_exit;
  state.stopped = read_stopped_marker(line.folder);
  if (!line.child) {
    if (state.stopped) {
      state.idle = "stopped from the desk since " + format_when(*state.stopped);
    } else if (!something_live(line.folder)) {
      state.idle = "nothing is live yet: send an inspection and switch over";
    } else {
      state.idle = "stopped; starting again in a moment";
    }
  }
  return state;
}

}  // namespace velmor
