#include "platform/file_change_wait.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace velmor::platform {

namespace {

using Clock = std::chrono::steady_clock;

int wait_ms(std::chrono::milliseconds limit) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX));
}

}  // namespace

#ifdef _WIN32

// A change notification handle on the folder. It tells that something in the folder changed, not
// what, so any change there ends a wait.
struct FileChangeWait::Watch {
  HANDLE handle = INVALID_HANDLE_VALUE;

  static std::unique_ptr<Watch> open(const std::filesystem::path& folder) {
    const HANDLE handle = ::FindFirstChangeNotificationW(
        folder.c_str(), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    auto watch = std::make_unique<Watch>();
    watch->handle = handle;
    return watch;
  }
  ~Watch() { ::FindCloseChangeNotification(handle); }

  // False when the watch was lost and must be opened again.
  bool wait(const std::filesystem::path&, std::chrono::milliseconds limit) {
    const DWORD waited = ::WaitForSingleObject(handle, static_cast<DWORD>(wait_ms(limit)));
    if (waited == WAIT_TIMEOUT) return true;
    if (waited != WAIT_OBJECT_0) return false;
    return ::FindNextChangeNotification(handle) != 0;
  }
};

#else

// An inotify instance watching the folder; events for other files in it are read and passed by.
struct FileChangeWait::Watch {
  int fd = -1;

  static std::unique_ptr<Watch> open(const std::filesystem::path& folder) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE |
                                      IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(fd, folder.c_str(), kEvents) < 0) {
      ::close(fd);
      return nullptr;
    }
    auto watch = std::make_unique<Watch>();
    watch->fd = fd;
    return watch;
  }
  ~Watch() { ::close(fd); }

  enum class Read { nothing, file, lost };

  // Reads every event waiting: whether the watch was lost, else whether one was for the file.
  Read read_events(const std::string& name) {
    alignas(struct inotify_event) char buffer[16 * 1024];
    Read seen = Read::nothing;
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN) return Read::lost;
      if (got <= 0) return seen;
      for (ssize_t at = 0; at < got;) {
        struct inotify_event event {};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* event_name = buffer + at + sizeof event;
        at += static_cast<ssize_t>(sizeof event + event.len);
        if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
          seen = Read::lost;
        } else if (seen == Read::nothing &&
                   ((event.mask & IN_Q_OVERFLOW) != 0 || (event.len > 0 && name == event_name))) {
          // An overflow dropped events, and any of them may have been the file's.
          seen = Read::file;
        }
      }
    }
  }

  // False when the watch was lost and must be opened again.
  bool wait(const std::filesystem::path& file, std::chrono::milliseconds limit) {
    // inotify names the file in the system's own bytes.
    const std::string name = file.filename().native();
    const Clock::time_point until = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - Clock::now() + std::chrono::microseconds(999));
      struct pollfd ready {
        fd, POLLIN, 0
      };
      const int polled = ::poll(&ready, 1, wait_ms(left));
      if (polled < 0 && errno != EINTR) return false;
      if (polled > 0) {
        const Read read = read_events(name);
        if (read == Read::lost) return false;
        if (read == Read::file) return true;
      }
      if (Clock::now() >= until) return true;
    }
  }
};

#endif

FileChangeWait::FileChangeWait(std::filesystem::path file, std::chrono::milliseconds fallback)
    : file_(std::move(file)), fallback_(fallback), watch_(Watch::open(file_.parent_path())) {}

FileChangeWait::~FileChangeWait() = default;

void FileChangeWait::wait(std::chrono::milliseconds limit) {
  if (watch_) {
    if (watch_->wait(file_, limit)) return;
    // The folder went away or was replaced: the file may have gone with it.
    watch_.reset();
    return;
  }
  std::this_thread::sleep_for(std::min(limit, fallback_));
  watch_ = Watch::open(file_.parent_path());
}

bool FileChangeWait::watching() const {
  return watch_ != nullptr;
}

}  // namespace velmor::platform
