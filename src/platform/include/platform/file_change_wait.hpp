// Waiting for one file to change without asking it again and again: the file system's own change
// notification on its folder where the platform gives one (inotify on Linux, a change
// notification handle on Windows), else a plain pause between looks.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace velmor::platform {

class FileChangeWait {
 public:
  // Watches the folder of `file` for the file being written, replaced, made or removed. While the
  // folder cannot be watched (it is not there yet, or the platform gives no notification), each
  // wait is a pause of `fallback` at most, and the watch is tried again at the next wait.
  FileChangeWait(std::filesystem::path file, std::chrono::milliseconds fallback);
  ~FileChangeWait();
  FileChangeWait(const FileChangeWait&) = delete;
  FileChangeWait& operator=(const FileChangeWait&) = delete;

  // Returns when the file may have changed since the last wait (or since the watch began), or
  // once `limit` has passed. It may return early without a change: the caller looks at the file
  // each time. A change made before the wait began is not missed while the folder is watched.
  void wait(std::chrono::milliseconds limit);

  // Whether the folder is watched now, rather than waited on by pauses.
  bool watching() const;

 private:
  struct Watch;
  std::filesystem::path file_;
  std::chrono::milliseconds fallback_;
  std::unique_ptr<Watch> watch_;
};

}  // namespace velmor::platform
