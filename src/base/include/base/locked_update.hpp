// Read-modify-write of a file that several processes change (the per-user lists, a store, a
// machine's records): each change reads the file and writes it back while it holds the file's
// lock, so two writers take turns and neither loses what the other wrote.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace velmor {

// An exclusive advisory lock of a file, held through a lock file beside it
// (`cameras.toml` -> `cameras.toml.lock`), on both systems. The lock file stays, so no
// temporaries pile up; while held it names the holding process, for the error of a process that
// gave up waiting. Letting go closes it, and the system lets go of the lock of a process that
// ends in any way.
class FileLock {
 public:
  FileLock() = default;
  explicit FileLock(int fd) : fd_(fd) {}
  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// How long a change waits for another process to let go of the file before it gives up.
inline constexpr std::chrono::milliseconds kFileLockWait{10000};

// The lock file of a file.
std::filesystem::path lock_path_beside(const std::filesystem::path& file);

// Takes the file's lock, waiting at most `wait` for another holder to let go; the error then
// names the process holding it. Creates the file's folder when it is missing.
Result<FileLock> lock_file_beside(const std::filesystem::path& file,
                                  std::chrono::milliseconds wait = kFileLockWait);

// What a change makes of a file's content (none when no file is there): the content to write, or
// none to leave the file as it is. A failure leaves it as it is too.
using FileChange =
    std::function<Result<std::optional<std::string>>(const std::optional<std::string>& now)>;

// Takes the file's lock, reads what the file holds, hands it to `change` and writes what that
// gives atomically (with the permission bits `mode` when given, else those of the file replaced)
// before letting go. A file that is there but cannot be read is a failure, never "none".
Status update_file_locked(const std::filesystem::path& file, const FileChange& change,
                          std::optional<std::uint32_t> mode = std::nullopt,
                          std::chrono::milliseconds wait = kFileLockWait);

}  // namespace velmor
