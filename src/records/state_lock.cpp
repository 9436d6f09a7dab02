#include "records/state_lock.hpp"

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "os/file.hpp"
#include "os/process.hpp"
#include "records/run_record_files.hpp"

namespace velmor {

StateFileLock& StateFileLock::operator=(StateFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)os::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

StateFileLock::~StateFileLock() {
  // Closing the descriptor lets go of the lock.
  if (fd_ >= 0) (void)os::close(fd_);
}

std::filesystem::path state_lock_path(const std::filesystem::path& store) {
  std::filesystem::path out = store;
  out += ".lock";
  return out;
}

namespace {

// The process id the holder wrote into the lock file, as text; empty when unreadable.
std::string holder_of(int fd) {
  char buffer[32] = {};
  const std::ptrdiff_t got = os::read_at(fd, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

// The process that holds a lock on the open file, as the kernel lists it: it may be any program,
// not only the velmor process whose id the file holds. None when the list names no holder of this
// file; the file's own text when the list cannot be read at all.
std::string lock_holder(int fd) {
  os::FileStatus file;
  Result<std::string> listing = read_file("/proc/locks");
  if (!listing.ok() || os::status_of(fd, file) != 0) return holder_of(fd);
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
  return {};
}

}  // namespace

Result<StateFileLock> lock_state_file(const std::filesystem::path& store,
                                      std::chrono::milliseconds wait) {
  const std::filesystem::path path = state_lock_path(store);
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    if (Status made = create_folders(folder); !made.ok()) {
      return std::move(made).error().context(fmt::format("creating {}", path_utf8(folder)));
    }
  }
  const os::Opened opened =
      os::open_file(path, os::OpenFlags::read | os::OpenFlags::write | os::OpenFlags::create, 0644);
  if (opened.fd < 0) {
    return os_error(opened.error).context(fmt::format("locking {}", path_utf8(store)));
  }
  const int fd = opened.fd;
  StateFileLock lock(fd);
  const auto until = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  for (int refused = os::lock_whole_file(fd, false); refused != 0;
       refused = os::lock_whole_file(fd, false)) {
    if (refused != EWOULDBLOCK) {
      return os_error(refused).context(fmt::format("locking {}", path_utf8(store)));
    }
    if (std::chrono::steady_clock::now() >= until) {
      const std::string holder = lock_holder(fd);
      return Error(
          fmt::format("{} is in use by {} and was not let go of within {} s", path_utf8(store),
                      holder.empty() ? std::string("another process") : "process " + holder,
                      wait.count() / 1000.0),
          ErrorKind::Io);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{20});
  }
  // Written only when another process held it last: rewriting the file every frame would make
  // each flush of the store wait on it too.
  const std::string pid = std::to_string(os::this_process_id());
  if (holder_of(fd) != pid && os::resize_file(fd, 0) == 0) {
    const std::string line = pid + "\n";
    (void)os::write_at(fd, line.data(), line.size(), 0);
  }
  return lock;
}

Result<StateFileLock> state_store_begin_turn(StateStore& store, std::chrono::milliseconds wait) {
  if (!store.path || !store.accumulate) return StateFileLock();
  VELMOR_TRY_ASSIGN(StateFileLock lock, lock_state_file(*store.path, wait));
  VELMOR_CHECK(state_store_refresh(store));
  return lock;
}

}  // namespace velmor
