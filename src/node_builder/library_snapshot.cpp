#include "node_builder/library_snapshot.hpp"

#include <system_error>

#include "base/files.hpp"
#include "os/file_system.hpp"
#include "os/tree_removal.hpp"

namespace velmor::node_builder {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_if_readable(const fs::path& path) {
  Result<std::string> read = read_file(path);
  if (!read.ok()) return std::nullopt;
  return std::move(*read);
}

// Puts the file back as it was taken: written when it was there, else deleted.
void put_back(const fs::path& path, const std::optional<std::string>& bytes) {
  if (bytes) {
    (void)write_file_atomic(path, *bytes);
  } else {
    std::error_code ignored;
    os::remove(path, ignored);
  }
}

}  // namespace

Result<LibraryFilesSnapshot> LibraryFilesSnapshot::take(const fs::path& node_folder) {
  LibraryFilesSnapshot snapshot;
  snapshot.node_folder_ = node_folder;
  VELMOR_TRY_ASSIGN(snapshot.cargo_toml_, read_text_file(node_folder / "Cargo.toml"));
  snapshot.cargo_lock_ = read_if_readable(node_folder / "Cargo.lock");
  snapshot.libraries_md_ = read_if_readable(node_folder / "LIBRARIES.md");
  std::error_code code;
  snapshot.vendor_was_folder_ = os::is_directory(node_folder / "vendor", code);
  return snapshot;
}

void LibraryFilesSnapshot::commit() {
  if (!vendor_set_aside_) return;
  std::error_code ignored;
  os::remove_tree(*vendor_set_aside_, ignored);
}

void LibraryFilesSnapshot::restore() {
  (void)write_file_atomic(node_folder_ / "Cargo.toml", cargo_toml_);
  put_back(node_folder_ / "Cargo.lock", cargo_lock_);
  put_back(node_folder_ / "LIBRARIES.md", libraries_md_);
  const fs::path vendor = node_folder_ / "vendor";
  std::error_code ignored;
  if (vendor_set_aside_) {
    os::remove_tree(vendor, ignored);
    os::rename(*vendor_set_aside_, vendor, ignored);
  } else if (!vendor_was_folder_) {
    os::remove_tree(vendor, ignored);
  }
}

}  // namespace velmor::node_builder
