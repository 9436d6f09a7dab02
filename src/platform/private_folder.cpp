#include "platform/private_folder.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "base/path_text.hpp"
#include "os/tree_removal.hpp"
#include "platform/unique_names.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

namespace {

// The variable that names the temporary folder, for a failure to find it.
#ifdef _WIN32
constexpr std::string_view kTemporaryVariable = "TMP";
#else
constexpr std::string_view kTemporaryVariable = "TMPDIR";
#endif

}  // namespace

// The folder is made private in the same step it is made (make_unique_folder): mode 0700, or on
// Windows an access list for its owner alone, which the files made in it inherit.
Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
  std::error_code failed;
  const fs::path temporary = fs::temp_directory_path(failed);
  if (failed) {
    return Error(failed.message(), ErrorKind::Io)
        .context("finding the temporary folder (" + std::string(kTemporaryVariable) + ")");
  }
  std::string pattern = path_utf8(temporary / (utf8_path(std::string(prefix) + "XXXXXX")));
  if (const int refused = make_unique_folder(pattern)) {
    return os_error(refused).context("making a private temporary folder in " +
                                     path_utf8(temporary));
  }
  return PrivateFolder(utf8_path(pattern));
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  os::remove_tree(path_, ignored);
}

}  // namespace velmor::platform
