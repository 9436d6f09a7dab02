// A folder of this process's own in the system's temporary folder (mode 0700, on Windows an
// access list for its owner alone, so no other user can put a file or a link where ours goes),
// removed with what it holds when dropped.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace velmor::platform {

class PrivateFolder {
 public:
  // A new folder named `{prefix}XXXXXX` (six random characters) in the temporary folder.
  static Result<PrivateFolder> make(std::string_view prefix);
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the folder and what it holds in place when dropped.
  void keep() { path_.clear(); }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace velmor::platform
