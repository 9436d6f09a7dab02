// The supervised line: one child `watch` run of the folder's live slot, started again after it
// ends, ended when the folder is marked stopped, and restarted when what is live changes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agent/line_runtime.hpp"
#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/unix_clock.hpp"
#include "platform/child_process.hpp"
#include "records/target_slots.hpp"
#include "toml/parse.hpp"

// POSIX has the program declare this variable itself.
extern char** environ;

namespace velmor {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// 8 MiB, compared only when a line starts.
constexpr std::uintmax_t kLogLimit = 8'388'608;
// The wait after a child's end or a failed start before line_restart tries again.
constexpr std::chrono::seconds kRetryAfter{5};

std::mutex& program_lock() {
  static std::mutex lock;
  return lock;
}
// Read and written only while program_lock is held. Being a local static, it is made at first use
// and does not depend on the order in which files are initialised.
fs::path& program_slot() {
  static fs::path program;
  return program;
}

// The path given to set_line_program wins; while that is empty, this process's own executable is
// used. The path is returned as a copy, so it stays valid after the lock is released.
Result<fs::path> line_program() {
  {
    const std::lock_guard<std::mutex> hold(program_lock());
    if (!program_slot().empty()) return program_slot();
  }
  return platform::own_executable();
}

fs::path pid_file(const fs::path& folder) {
  return folder / "runtime.pid";
}

void remove_pid_file(const fs::path& folder) {
  std::error_code ignored;
  fs::remove(pid_file(folder), ignored);
}

// The whole text must be one number once the space around it is trimmed: "4711" with a line end
// gives 4711, while "4711x", an empty file or a number above 4294967295 gives none.
std::optional<std::uint32_t> read_pid_file(const fs::path& folder) {
  const Result<std::string> text = read_file(pid_file(folder));
  if (!text.ok()) return std::nullopt;
  const std::string_view trimmed = trim_ascii_space(*text);
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), pid);
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty())
    return std::nullopt;
  return pid;
}

// The `pipeline_hash` text of the slot's pipeline.lock; empty when it cannot be read.
std::string lock_pipeline_hash(const fs::path& slot) {
  const Result<std::string> text = read_file(slot / "pipeline.lock");
  if (!text.ok()) return {};
  const Result<toml::Value> lock = toml::parse_value(*text);
  if (!lock.ok() || !lock->is_table()) return {};
  const toml::Value* hash = lock->as_table().find("pipeline_hash");
  return hash != nullptr && hash->is_string() ? hash->as_string() : std::string();
}

// "{slot}:{pipeline_hash}" of the live slot; none when the target state cannot be read or
// nothing is live.
std::optional<std::string> live_identity(const fs::path& folder) {
  const Result<TargetState> state = read_target_state(folder);
  if (!state.ok() || !state->live) return std::nullopt;
  // The hash is part of the identity so that a different pipeline in the same slot also counts as
  // a change.
  return fmt::format("{}:{}", slot_text(*state->live),
                     lock_pipeline_hash(slot_dir(folder, *state->live)));
}

// Only the marker's presence counts, not its contents; when the lookup fails, the line is taken as
// not stopped.
bool stopped_marker_exists(const fs::path& folder) {
  std::error_code error;
  return fs::exists(folder / "stopped", error);
}

std::uint64_t now_or_zero() {
  return now_unix_seconds();
}

// Ends the child's whole group (or the child alone when the group cannot be signalled) and waits
// for it.
void end_child(const LineChild& child) {
  // A negative pid addresses a process group. The child leads a group of its own number because
  // spawn_watch starts it with process group 0.
  if (::kill(-child.pid, SIGTERM) != 0) ::kill(child.pid, SIGTERM);
  // Closed before the wait, so that a tethered child also meets the end of its input.
  if (child.input >= 0) ::close(child.input);
  int status = 0;
  // Waits without a time limit until the child is gone, and takes it off the process table; a
  // signal that interrupts the wait only repeats it.
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// For a child whose exit has already been collected: it sends no signal and does not wait. It does
// nothing harmful without a child, but must not follow end_child on the same child, which has
// closed the input already.
void forget_child(Line& line) {
  if (line.child && line.child->input >= 0) ::close(line.child->input);
  line.child.reset();
  line.since.reset();
}

void start_failed(Line& line, const Error& failure) {
  append_line_log(line.folder, "could not start the line: " + failure.text());
  line.retry_at = Clock::now() + kRetryAfter;
}

// Whether the held child has ended, noting its exit: none while it runs or when asking fails.
bool child_ended(Line& line) {
  int status = 0;
  // Does not block. Once this returns the pid, the child is reaped and the number may be reused,
  // so callers forget the child right after a true answer.
  const pid_t got = ::waitpid(line.child->pid, &status, WNOHANG);
  if (got != line.child->pid) return false;
  // An exit with code 3 is kept as 3; an end by a signal is kept as -1.
  line.last_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

// Starts the child in its own process group with the line's folder as working directory and both
// outputs on `log`, which stays the caller's to close. For a tethered line the result owns the
// writing end of the child's input pipe.
Result<LineChild> spawn_watch(const Line& line, const fs::path& program, int log) {
  int input[2] = {-1, -1};
  // Close-on-exec keeps the writing end out of the child; if the child held it too, it would never
  // see its input end. The copy made onto descriptor 0 does not carry the flag.
  if (line.tethered && ::pipe2(input, O_CLOEXEC) != 0) return os_error(errno);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (line.tethered) {
    ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(&actions, log, 1);
  ::posix_spawn_file_actions_adddup2(&actions, log, 2);
  ::posix_spawn_file_actions_addchdir_np(&actions, line.folder.c_str());
  ::posix_spawnattr_setpgroup(&attributes, 0);
  // A signal mask is inherited across the start, so an empty one is set: a SIGTERM blocked in this
  // process would otherwise stay blocked in the child, and end_child would wait on it.
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> words = {
      program.string(), "watch",   line.folder.string(),
      "--publish",      "--state", (line.folder / "state.toml").string()};
  std::vector<std::string> environment;
  // An inherited VELMOR_TETHERED is dropped, so that the child's value comes from this line and
  // not from how this process was started.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("VELMOR_TETHERED=")) environment.emplace_back(*entry);
  }
  if (line.tethered) environment.emplace_back("VELMOR_TETHERED=1");
  // These arrays point into the strings of `words` and `environment`, which must not change or go
  // away before the spawn. Both end with a null pointer, as posix_spawn requires.
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  // The failure comes back as the return value, not in errno.
  const int rc = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  // The child has its own copy of the reading end. The writing end is closed here only on failure;
  // otherwise it goes into the result.
  if (line.tethered) ::close(input[0]);
  if (rc != 0) {
    if (line.tethered) ::close(input[1]);
    return Error("starting `velmor watch` on the line").cause(os_error(rc).text());
  }
  return LineChild{pid, line.tethered ? input[1] : -1};
}

}  // namespace

// Counts from the next start on, and is also what is_line_process compares a running program with.
// A child that already runs is not touched.
void set_line_program(fs::path program) {
  const std::lock_guard<std::mutex> hold(program_lock());
  program_slot() = std::move(program);
}

// Best effort: a log that cannot be opened loses the text silently. Text and line end go out in
// one appending write, since the child writes to the same file.
void append_line_log(const fs::path& folder, std::string_view text) {
  const int fd =
      ::open((folder / "runtime.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line(text);
  line += '\n';
  static_cast<void>(::write(fd, line.data(), line.size()));
  ::close(fd);
}

// Zero stands for a time that was not recorded. For 90061, the second within the day is 3661,
// which gives 01:01 UTC.
std::string format_when(std::uint64_t seconds) {
  if (seconds == 0) return "a time it did not record";
  const auto at = static_cast<std::int64_t>(seconds);
  const std::int64_t in_day = floor_mod(at, 86400);
  return fmt::format("{} {:02}:{:02} UTC", utc_date_text(at), in_day / 3600, in_day / 60 % 60);
}

// A pid alone proves little, since numbers are reused. The process must run the line's program and
// have `watch` and this folder as its first two arguments; anything that cannot be read counts as
// no.
bool is_line_process(std::uint32_t pid, const fs::path& folder) {
  const Result<fs::path> program = line_program();
  if (!program.ok()) return false;
  std::error_code error;
  const fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), error);
  if (error || exe != fs::weakly_canonical(*program, error)) return false;
  const Result<std::string> cmdline = read_file(fmt::format("/proc/{}/cmdline", pid));
  if (!cmdline.ok()) return false;
  const std::vector<std::string_view> words = split_text(*cmdline, '\0');
  // Both folders are resolved first, so two spellings of one folder match.
  return words.size() >= 3 && words[1] == "watch" &&
         fs::weakly_canonical(fs::path(words[2]), error) == fs::weakly_canonical(folder, error);
}

// A pid file left behind by a process that is gone, or whose number now belongs to another, gives
// none.
std::optional<std::uint32_t> running_line_pid(const fs::path& folder) {
  const std::optional<std::uint32_t> pid = read_pid_file(folder);
  if (!pid || !is_line_process(*pid, folder)) return std::nullopt;
  return pid;
}

Status line_start(Line& line) {
  // Read before the start, so that a switch made meanwhile leaves the older identity and the next
  // step of a tethered line notices it.
  std::optional<std::string> identity = live_identity(line.folder);
  const fs::path log_path = line.folder / "runtime.log";
  std::error_code error;
  // On failure file_size returns the largest possible value, so the error must be checked as well.
  // The removal comes before the open below; otherwise the child would write to a file without a
  // name.
  if (fs::file_size(log_path, error) > kLogLimit && !error) fs::remove(log_path, error);
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0)
    return Error(fmt::format("opening {}", log_path.string())).cause(os_error(errno).text());
  Result<fs::path> program = line_program();
  if (!program.ok()) {
    ::close(log);
    return std::move(program).error();
  }
  append_line_log(
      line.folder,
      fmt::format("── started {} ──", utc_date_text(static_cast<std::int64_t>(now_or_zero()))));
  Result<LineChild> child = spawn_watch(line, *program, log);
  ::close(log);
  if (!child.ok()) return std::move(child).error();
  // A failed write does not stop the line, but running_line_pid then cannot find it.
  static_cast<void>(write_file(pid_file(line.folder), std::to_string(child->pid)));
  line.child = *child;
  line.since = now_or_zero();
  line.live_id = std::move(identity);
  return {};
}

// end_child closes the input itself, so the child is dropped here without forget_child. The
// identity and the pid file are cleared even when no child is held.
void line_stop_child(Line& line) {
  if (line.child) {
    end_child(*line.child);
    line.child.reset();
    line.since.reset();
  }
  line.live_id.reset();
  remove_pid_file(line.folder);
}

// One step, in this order: a requested switch, the stopped marker, a changed identity, the child's
// end, the retry wait, then a start. Returns false only for a tethered line that is marked
// stopped.
bool line_restart(Line& line, bool switched) {
  if (switched) {
    line_stop_child(line);
    line.retry_at.reset();
  }
  if (stopped_marker_exists(line.folder)) {
    if (line.child) {
      line_stop_child(line);
      append_line_log(line.folder, "── stopped from the desk ──");
    }
    return !line.tethered;
  }
  // An untethered line is restarted only through `switched`; this comparison is not made for it.
  if (line.tethered && line.child && live_identity(line.folder) != line.live_id) {
    line_stop_child(line);
    append_line_log(line.folder, "── switched over: started again on what is live now ──");
    line.retry_at.reset();
  }
  if (line.child) {
    if (!child_ended(line)) return true;
    forget_child(line);
    remove_pid_file(line.folder);
    line.retry_at = Clock::now() + kRetryAfter;
  }
  // The wait also covers the step that has just found the child ended, so that step does not start
  // a new one.
  if (line.retry_at && Clock::now() < *line.retry_at) return true;
  if (!live_pipeline_path(line.folder)) return true;
  const Status started = line_start(line);
  if (!started.ok()) start_failed(line, started.error());
  return true;
}

Result<LineAction> stop_from_desk(Line& line) {
  // Must be asked before the marker is written, or a repeated stop could not be told from a first
  // one.
  const bool already = !line.child && stopped_marker_exists(line.folder);
  // When this fails, the child has not been touched and keeps running.
  VELMOR_CHECK(mark_target_stopped(line.folder, now_or_zero()));
  if (line.child) {
    line_stop_child(line);
    append_line_log(line.folder, "── stopped from the desk ──");
  }
  line.retry_at.reset();
  LineAction answer;
  if (const auto stopped = read_stopped_marker(line.folder))
    answer.stopped = static_cast<std::int64_t>(*stopped);
  answer.already = already;
  return answer;
}

Result<LineAction> start_from_desk(Line& line) {
  VELMOR_CHECK(clear_stopped_marker(line.folder));
  LineAction answer;
  // child_ended is also false when the child cannot be asked, so such a child is reported as
  // running and no second one is started.
  if (line.child && !child_ended(line)) {
    answer.running = true;
    answer.already = true;
    return answer;
  }
  forget_child(line);
  line.retry_at.reset();
  if (!live_pipeline_path(line.folder)) {
    answer.idle = "nothing is live on it yet: send an inspection and switch over, and it starts";
    return answer;
  }
  // A failure leaves a retry time for line_restart, and the desk gets the reason as idle text
  // instead of an error.
  const Status started = line_start(line);
  if (!started.ok()) {
    start_failed(line, started.error());
    answer.idle = started.error().text() + "; it is tried again in a moment";
    return answer;
  }
  answer.running = true;
  return answer;
}

// Reports what is held without asking the process, so an ended child shows as running until it is
// next collected. The idle reason is filled only without a child.
LineStatus line_state(const Line& line) {
  LineStatus state;
  state.running = line.child.has_value();
  if (line.since) state.since = static_cast<std::int64_t>(*line.since);
  state.last_exit = line.last_exit;
  const std::optional<std::uint64_t> stopped = read_stopped_marker(line.folder);
  if (stopped) state.stopped = static_cast<std::int64_t>(*stopped);
  if (state.running) return state;
  if (stopped) {
    state.idle = "stopped from the desk since " + format_when(*stopped);
  } else if (!live_pipeline_path(line.folder)) {
    state.idle = "nothing is live yet: send an inspection and switch over";
  } else {
    state.idle = "stopped; starting again in a moment";
  }
  return state;
}

}  // namespace velmor
