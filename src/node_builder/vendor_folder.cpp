#include "node_builder/vendor_folder.hpp"

#include <system_error>

#include "base/path_text.hpp"
#include "base/utf8.hpp"
#include "node_builder/nodes_folder.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"
#include "toml/document.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;

namespace {

// The source the public registry is replaced by.
constexpr std::string_view kReplacementSource = "velmor-libraries";

}  // namespace

Status write_vendor_marker_files(const fs::path& vendor) {
  VELMOR_CHECK(write_if_changed(vendor / ".gitattributes", kVendorGitattributes));
  return write_if_changed(vendor / ".gitignore", kVendorGitignore);
}

std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code code;
  // Links are not followed: a link to a folder is not entered, so a loop or a folder elsewhere
  // is never counted.
  fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied,
                                        code);
  for (const fs::recursive_directory_iterator end; !code && walk != end; walk.increment(code)) {
    std::error_code kind_code;
    if (!walk->is_regular_file(kind_code) || walk->is_symlink(kind_code)) continue;
    std::error_code size_code;
    const std::uintmax_t size = walk->file_size(size_code);
    if (!size_code) total += size;
  }
  return total;
}

std::vector<std::string> source_replacement_args(const fs::path& folder) {
  return {"--offline", "--config",
          "source.crates-io.replace-with=\"" + std::string(kReplacementSource) + "\"", "--config",
          "source." + std::string(kReplacementSource) +
              ".directory=" + toml::quote_string(utf8_lossy(path_utf8(folder)))};
}

bool vendor_has_folder(const fs::path& vendor, std::string_view name) {
  std::error_code code;
  os::FolderIterator entries(vendor, code);
  for (const os::FolderIterator end; !code && entries != end; entries.increment(code)) {
    const std::string entry_name = utf8_lossy(path_utf8(entries->path().filename()));
    const std::size_t dash = entry_name.rfind('-');
    if (dash == std::string::npos || std::string_view(entry_name).substr(0, dash) != name) continue;
    std::error_code kind_code;
    const fs::file_status status = entries->symlink_status(kind_code);
    if (!kind_code && os::is_directory(status)) return true;
  }
  return false;
}

}  // namespace velmor::node_builder
