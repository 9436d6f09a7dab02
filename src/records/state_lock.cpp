#include "records/state_lock.hpp"

#include <cerrno>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/inspection_lock.hpp"
#include "base/path_text.hpp"
#include "os/file.hpp"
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
      const std::string holder = lock_file_holder(fd);
      return Error(
          fmt::format("{} is in use by {} and was not let go of within {} s", path_utf8(store),
                      holder.empty() ? std::string("another process") : "process " + holder,
                      wait.count() / 1000.0),
          ErrorKind::Io);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{20});
  }
  // Named only when another process held it last: rewriting the file every frame would make
  // each flush of the store wait on it too.
  name_lock_holder(fd);
  return lock;
}

Result<StateFileLock> state_store_begin_turn(StateStore& store, std::chrono::milliseconds wait) {
  if (!store.path || !store.accumulate) return StateFileLock();
  VELMOR_TRY_ASSIGN(StateFileLock lock, lock_state_file(*store.path, wait));
  VELMOR_CHECK(state_store_refresh(store));
  return lock;
}

}  // namespace velmor
