// Questions about a path that never throw: whether anything stands there, whether it is a file.
#pragma once

#include <filesystem>
#include <system_error>

#include "os/file_system.hpp"

namespace velmor::cli {

// Whether anything stands at the path: a file, a folder, or a link, even one that leads nowhere.
inline bool anything_at(const std::filesystem::path& path) {
  std::error_code error;
  return os::exists(os::symlink_status(path, error));
}

// Whether the path leads to a regular file; false when that cannot be told.
inline bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return os::is_regular_file(path, ec);
}

}  // namespace velmor::cli
