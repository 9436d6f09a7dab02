#include "base/inspection_lock.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"
#include "os/process.hpp"

namespace velmor {

namespace fs = std::filesystem;

struct InspectionLock::Held {
  explicit Held(int fd) : fd(fd) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Closing the descriptor lets go of the lock.
  ~Held() { (void)os::close(fd); }
  int fd;
};

namespace {

// The locks this thread holds, by folder: a nested lock of the same folder shares the one held,
// where a second descriptor would wait on the first for ever.
thread_local std::map<std::string, std::weak_ptr<InspectionLock::Held>> held_here;

// One name for one folder however it was typed: absolute, with links and `..` resolved as far as
// the folder exists.
std::string folder_key(const fs::path& folder) {
  std::error_code error;
  fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, error);
  if (error) absolute = folder;
  fs::path resolved = os::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  return path_utf8(resolved);
}

// The process id the holder wrote into the lock file, as text; empty when unreadable.
std::string written_holder(int fd) {
  char buffer[32] = {};
  const std::ptrdiff_t got = os::read_at(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

// The process wait budget; none waits as long as it takes.
std::optional<std::chrono::milliseconds>& wait_budget() {
  static std::optional<std::chrono::milliseconds> budget;
  return budget;
}

std::string waiting_words(const fs::path& folder, int fd) {
  const std::string holder = lock_file_holder(fd);
  return "waiting for " + (holder.empty() ? std::string("another process") : "process " + holder) +
         ", which is changing the inspection in " + path_utf8(folder);
}

void say_waiting(const fs::path& folder, int fd) {
  const std::string line = waiting_words(folder, fd) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// What the lock's taking came to: 0, an errno, or the budget spent.
constexpr int kBudgetSpent = -1;

// Takes the lock on the open file, saying once after `notice` what it waits for, and giving up
// once the process's wait budget is spent.
int take_lock(int fd, const fs::path& folder, std::chrono::milliseconds notice) {
  const auto start = std::chrono::steady_clock::now();
  const std::optional<std::chrono::milliseconds> budget = wait_budget();
  bool said = false;
  std::chrono::milliseconds pause{1};
  for (int refused = os::lock_whole_file(fd, false); refused != 0;
       refused = os::lock_whole_file(fd, false)) {
    if (refused != EWOULDBLOCK) return refused;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (budget && waited >= *budget) return kBudgetSpent;
    if (!said && waited >= notice) {
      say_waiting(folder, fd);
      said = true;
      if (!budget) return os::lock_whole_file(fd, true);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{10});
  }
  return 0;
}

// A refusal that says this user may not write here (a read-only folder or disk).
bool refused_for_access(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

}  // namespace

void set_inspection_lock_budget(std::optional<std::chrono::milliseconds> budget) {
  wait_budget() = budget;
}

fs::path inspection_lock_path(const fs::path& folder) {
  return folder / ".velmor" / "inspection.lock";
}

std::optional<fs::path> inspection_holding(const fs::path& folder, std::string_view kind) {
  std::error_code failed;
  fs::path absolute = os::weakly_canonical(fs::absolute(folder, failed), failed);
  if (failed) return std::nullopt;
  if (!absolute.has_filename()) absolute = absolute.parent_path();
  const fs::path kind_folder = absolute.parent_path();
  fs::path inspection = kind_folder.parent_path();
  if (path_utf8(kind_folder.filename()) != kind || kind_folder == inspection) return std::nullopt;
  if (!os::is_regular_file(inspection / "pipeline.toml", failed)) return std::nullopt;
  return inspection;
}

std::string lock_file_holder(int fd) {
  os::FileStatus file;
  Result<std::string> listing = read_file("/proc/locks");
  if (!listing.ok() || os::status_of(fd, file) != 0) return written_holder(fd);
  // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:5398544 0 EOF": the pid, then the device (major and
  // minor in hex) and the inode. Lines with "->" are processes waiting, not holding.
  const std::string device = os::lock_list_identity(file);
  for (const std::string_view line : split_text(*listing, '\n')) {
    std::vector<std::string_view> words;
    for (const std::string_view word : split_text(line, ' ')) {
      if (!word.empty()) words.push_back(word);
    }
    if (words.size() < 6 || words[1] == "->" || words[5] != device) continue;
    if (words[4].find_first_not_of("0123456789") == std::string_view::npos) {
      return std::string(words[4]);
    }
  }
  // A list that names no holder of this file (Windows has none of its own, and under Wine the
  // Linux one names the file otherwise): the id the holder wrote.
  return written_holder(fd);
}

void name_lock_holder(int fd) {
  // Written only when another process held it last, so that a run of locks by one process
  // writes nothing.
  const std::string pid = std::to_string(os::this_process_id());
  if (written_holder(fd) != pid && os::resize_file(fd, 0) == 0) {
    const std::string line = pid + "\n";
    (void)os::write_at(fd, line.data(), line.size(), 0);
  }
}

Result<InspectionLock> lock_inspection(const fs::path& folder, std::chrono::milliseconds notice) {
  const std::string key = folder_key(folder);
  if (const auto found = held_here.find(key); found != held_here.end()) {
    if (std::shared_ptr<InspectionLock::Held> held = found->second.lock()) {
      return InspectionLock(std::move(held));
    }
    held_here.erase(found);
  }
  const fs::path path = inspection_lock_path(utf8_path(key));
  // Only the `.velmor` folder is made: a folder that is not there holds no file to write back.
  std::error_code made;
  os::create_directory(path.parent_path(), made);
  if (made.value() == ENOENT) return InspectionLock();
  if (made && !refused_for_access(made.value())) {
    return os_error(made.value())
        .context("making " + path_utf8(path.parent_path()))
        .context("locking the inspection in " + path_utf8(folder));
  }
  const os::Opened opened =
      made ? os::Opened{-1, made.value()}
           : os::open_file(path, os::OpenFlags::read | os::OpenFlags::write | os::OpenFlags::create,
                           0644);
  if (opened.fd < 0) {
    // Where the lock file cannot be made nothing can be written beside it either: the command
    // goes on without the lock, and its own write fails with the answer it always gave.
    if (refused_for_access(opened.error)) return InspectionLock();
    return os_error(opened.error).context("locking the inspection in " + path_utf8(folder));
  }
  auto held = std::make_shared<InspectionLock::Held>(opened.fd);
  if (const int refused = take_lock(opened.fd, folder, notice); refused == kBudgetSpent) {
    return Error(fmt::format("{}: this gave up after {} s, so nothing was changed. Try again once "
                             "it is done.",
                             waiting_words(folder, opened.fd),
                             static_cast<double>(wait_budget()->count()) / 1000.0),
                 ErrorKind::Io);
  } else if (refused != 0) {
    return os_error(refused).context("locking the inspection in " + path_utf8(folder));
  }
  name_lock_holder(opened.fd);
  held_here[key] = held;
  return InspectionLock(std::move(held));
}

}  // namespace velmor
