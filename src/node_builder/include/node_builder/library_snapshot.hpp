// The saved state of a node's library files, so that a refused change leaves the node exactly as
// it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace velmor::node_builder {

class LibraryFilesSnapshot {
 public:
  // Reads Cargo.toml (which must be UTF-8 text), Cargo.lock and LIBRARIES.md where they can be
  // read, and whether `vendor/` is a folder.
  static Result<LibraryFilesSnapshot> take(const std::filesystem::path& node_folder);

  // Records where the caller moved the old `vendor/` to make room for new sources.
  void set_aside_vendor(std::filesystem::path moved_to) { vendor_set_aside_ = std::move(moved_to); }
  const std::optional<std::filesystem::path>& vendor_set_aside() const { return vendor_set_aside_; }

  // The change stands: the set-aside `vendor/`, if any, is deleted.
  void commit();
  // The change is refused: every file goes back as it was taken, attempted step by step whatever
  // failed before.
  void restore();

 private:
  std::filesystem::path node_folder_;
  std::string cargo_toml_;
  std::optional<std::string> cargo_lock_;
  std::optional<std::string> libraries_md_;
  bool vendor_was_folder_ = false;
  std::optional<std::filesystem::path> vendor_set_aside_;
};

}  // namespace velmor::node_builder
