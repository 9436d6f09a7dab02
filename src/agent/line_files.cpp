// The files a line keeps in its folder (runtime.log and runtime.pid), how another process tells
// that a line runs there, and the small texts the line's answers are made of.
#include <algorithm>
#include <charconv>
#include <mutex>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agent/line_runtime.hpp"
#include "base/civil_date.hpp"
#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "line_files.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "package/desk_identity.hpp"
#include "pipeline/lockfile.hpp"
#include "platform/home.hpp"
#include "platform/other_process.hpp"
#include "records/target_slots.hpp"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// How much of the log's end is read first when looking for its last lines; each further read
// back is twice the one before, up to the largest piece.
constexpr std::size_t kTailFirstPiece = std::size_t{4} * 1024;
constexpr std::size_t kTailLargestPiece = std::size_t{1024} * 1024;

struct LineProgram {
  std::mutex mutex;
  std::optional<fs::path> program;
};

// Never destroyed: a supervisor thread may start a line while the process ends.
LineProgram& line_program_slot() {
  static auto* const slot = new LineProgram;
  return *slot;
}

std::optional<fs::path> line_program() {
  LineProgram& slot = line_program_slot();
  {
    const std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.program) return slot.program;
  }
  Result<fs::path> own = platform::own_executable();
  if (!own.ok()) return std::nullopt;
  return *own;
}

// The machine's name as a folder name: lowered, ASCII letters and digits kept, every other byte
// "_", and "_" trimmed from both ends.
std::string line_folder_name(std::string_view machine) {
  std::string name;
  for (const char c : ascii_lower(machine)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    name += keep ? c : '_';
  }
  const std::size_t first = name.find_first_not_of('_');
  if (first == std::string::npos) return "this_line";
  return name.substr(first, name.find_last_not_of('_') - first + 1);
}

// The same folder, whatever way it is written, or the path itself when it cannot be resolved.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path canonical = os::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// The last `count` lines of `text`, which is the whole log when `whole`, else its end (whose
// first, perhaps partial, line is never among them).
std::string last_lines(std::string_view text, std::size_t count, bool whole) {
  std::vector<std::string_view> lines = split_text(text, '\n');
  // A log that ends with a line feed has no line after it.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (std::string_view& line : lines) {
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  std::size_t from = lines.size() > count ? lines.size() - count : 0;
  if (!whole && from == 0 && !lines.empty()) from = 1;
  return join_texts(std::span(lines).subspan(from), "\n");
}

std::optional<std::uint32_t> read_pid_file(const fs::path& folder) {
  const Result<std::string> text = read_file(folder / "runtime.pid", 64);
  if (!text.ok()) return std::nullopt;
  const std::string_view digits = trim_ascii_space(*text);
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return pid;
}

}  // namespace

void set_line_program(fs::path program) {
  LineProgram& slot = line_program_slot();
  const std::lock_guard<std::mutex> lock(slot.mutex);
  slot.program = std::move(program);
}

std::optional<fs::path> line_program_path() {
  return line_program();
}

os::Opened open_line_log(const fs::path& log) {
  return os::open_file(log, os::OpenFlags::write | os::OpenFlags::append | os::OpenFlags::create,
                       0644);
}

void append_line_log(const fs::path& folder, std::string_view text) {
  const fs::path log = folder / "runtime.log";
  const int fd = open_line_log(log).fd;
  if (fd < 0) return;
  std::string line(text);
  line += '\n';
  // One write, so lines of two writers never interleave.
  (void)os::write(fd, line.data(), line.size());
  os::close(fd);
}

namespace {

// The last `count` lines of the file `log`, read back from its end only; none when it cannot be
// read.
std::optional<std::string> file_tail(const fs::path& log, std::size_t count) {
  const int fd = os::open_file(log, os::OpenFlags::read).fd;
  if (fd < 0) return std::nullopt;
  os::FileStatus info;
  if (os::status_of(fd, info) != 0 || info.kind != os::FileKind::regular) {
    os::close(fd);
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(info.size);
  // Read back from the end in pieces until enough line feeds are held or the start is reached.
  std::string tail;
  std::size_t start = size;
  std::size_t piece = kTailFirstPiece;
  std::size_t feeds = 0;
  bool failed = false;
  while (start > 0) {
    const std::size_t length = std::min(piece, start);
    start -= length;
    std::string chunk(length, '\0');
    const std::ptrdiff_t got = os::read_at(fd, chunk.data(), length, start);
    if (got != static_cast<std::ptrdiff_t>(length)) {
      failed = true;
      break;
    }
    feeds += static_cast<std::size_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    tail.insert(0, chunk);
    // One line feed more than `count`: the log's own last one and the end of the line before.
    if (feeds > count + 1) break;
    piece = std::min(piece * 2, kTailLargestPiece);
  }
  os::close(fd);
  if (failed) return std::nullopt;
  return last_lines(tail, count, start == 0);
}

}  // namespace

std::string line_log_tail(const fs::path& folder, std::size_t count) {
  const std::optional<std::string> now = file_tail(folder / "runtime.log", count);
  if (!now) return {};
  const std::size_t held =
      now->empty() ? 0 : static_cast<std::size_t>(std::count(now->begin(), now->end(), '\n')) + 1;
  if (held >= count) return *now;
  // Just after the log was moved aside, the lines before these are at the end of the kept one.
  const std::optional<std::string> before = file_tail(folder / "runtime.log.1", count - held);
  if (!before || before->empty()) return *now;
  return now->empty() ? *before : *before + "\n" + *now;
}

std::optional<std::string> live_identity(const fs::path& folder) {
  const Result<TargetState> state = read_target_state(folder);
  if (!state.ok() || !state->live) return std::nullopt;
  const Result<Lockfile> lock = lockfile_load(slot_dir(folder, *state->live) / "pipeline.lock");
  return fmt::format("{}:{}", slot_text(*state->live), lock.ok() ? lock->pipeline_hash : "");
}

bool is_line_process(int pid, const fs::path& folder) {
  if (pid <= 0) return false;
  const std::optional<fs::path> program = line_program();
  if (!program) return false;
  const Result<bool> runs_program = platform::process_runs_program(pid, resolved(*program));
  if (!runs_program.ok() || !*runs_program) return false;
  const Result<std::vector<std::string>> words = platform::process_arguments(pid);
  if (!words.ok() || words->size() < 3 || (*words)[1] != "watch") return false;
  return resolved(utf8_path((*words)[2])) == resolved(folder);
}

std::optional<std::uint32_t> running_line_pid(const fs::path& folder) {
  const std::optional<std::uint32_t> pid = read_pid_file(folder);
  if (!pid || *pid > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  if (!is_line_process(static_cast<int>(*pid), folder)) return std::nullopt;
  return pid;
}

std::optional<std::uint32_t> line_pid_file(const fs::path& folder) {
  return read_pid_file(folder);
}

std::string format_when(std::uint64_t seconds) {
  if (seconds == 0) return "a time it did not record";
  // Whole seconds since 1970 stay below the signed top for the next 292 billion years.
  const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, INT64_MAX / 1000));
  const std::int64_t day_seconds = floor_mod(at, 86400);
  return fmt::format("{} {:02}:{:02} UTC", utc_date_text(at), day_seconds / 3600,
                     (day_seconds % 3600) / 60);
}

Result<fs::path> default_line_folder() {
  VELMOR_TRY_ASSIGN(const fs::path home, home_dir());
  return home / "line" / utf8_path(line_folder_name(this_machine_name()));
}

}  // namespace velmor
