#include "platform/private_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace velmor::platform {

namespace fs = std::filesystem;

Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
  std::error_code failed;
  const fs::path temporary = fs::temp_directory_path(failed);
  if (failed) {
    return Error(failed.message(), ErrorKind::Io).context("finding the temporary folder (TMPDIR)");
  }
  std::string pattern = (temporary / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return os_error(errno).context("making a private temporary folder in " + temporary.string());
  return PrivateFolder(pattern);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace velmor::platform
