#include "base/locked_update.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/inspection_lock.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
#include "os/file_system.hpp"

namespace velmor {

namespace fs = std::filesystem;

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)os::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  // Closing the descriptor lets go of the lock.
  if (fd_ >= 0) (void)os::close(fd_);
}

fs::path lock_path_beside(const fs::path& file) {
  fs::path out = file;
  out += ".lock";
  return out;
}

Result<FileLock> lock_file_beside(const fs::path& file, std::chrono::milliseconds wait) {
  const fs::path path = lock_path_beside(file);
  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code made;
    os::create_directories(folder, made);
    if (made) return os_error(made.value()).context(fmt::format("creating {}", path_utf8(folder)));
  }
  const os::Opened opened =
      os::open_file(path, os::OpenFlags::read | os::OpenFlags::write | os::OpenFlags::create, 0644);
  if (opened.fd < 0) {
    return os_error(opened.error).context(fmt::format("locking {}", path_utf8(file)));
  }
  const int fd = opened.fd;
  FileLock lock(fd);
  const auto until = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  for (int refused = os::lock_whole_file(fd, false); refused != 0;
       refused = os::lock_whole_file(fd, false)) {
    if (refused != EWOULDBLOCK) {
      return os_error(refused).context(fmt::format("locking {}", path_utf8(file)));
    }
    if (std::chrono::steady_clock::now() >= until) {
      const std::string holder = lock_file_holder(fd);
      return Error(
          fmt::format("{} is in use by {} and was not let go of within {} s", path_utf8(file),
                      holder.empty() ? std::string("another process") : "process " + holder,
                      wait.count() / 1000.0),
          ErrorKind::Io);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{20});
  }
  // Named only when another process held it last: rewriting the file on every turn would make
  // each turn wait on the disk too.
  name_lock_holder(fd);
  return lock;
}

Status update_file_locked(const fs::path& file, const FileChange& change,
                          std::optional<std::uint32_t> mode, std::chrono::milliseconds wait) {
  VELMOR_TRY_ASSIGN(const FileLock lock, lock_file_beside(file, wait));
  std::optional<std::string> now;
  Result<std::string> text = read_file(file);
  if (text.ok()) {
    now = std::move(text).value();
  } else {
    const FileOpenFailure* failure = text.error().find_detail<FileOpenFailure>();
    if (failure == nullptr || failure->errno_value != ENOENT) return std::move(text).error();
  }
  VELMOR_TRY_ASSIGN(const std::optional<std::string> next, change(now));
  if (!next) return ok();
  return mode ? write_file_atomic(file, *next, *mode) : write_file_atomic(file, *next);
}

}  // namespace velmor
