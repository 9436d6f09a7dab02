#include "cli/node/node_folder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "base/path_text.hpp"
#include "cli/shell/usage_errors.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace fs = std::filesystem;

namespace {

// Whether the folder holds `node.toml` as a regular file (a folder of that name does not count).
bool holds_manifest(const fs::path& folder) {
  std::error_code error;
  return os::is_regular_file(folder / utf8_path(kNodeManifestFile), error);
}

// The folder a word names without the separators it may end in ("nodes/a/" is "nodes/a").
fs::path without_trailing_separators(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

Result<fs::path> resolve_node_dir(std::string_view word) {
  fs::path folder = without_trailing_separators(utf8_path(word));
  // A word naming the manifest itself stands for its folder; `node.toml` alone for this one.
  if (folder.filename() == utf8_path(kNodeManifestFile)) folder = folder.parent_path();
  if (holds_manifest(folder)) return folder;

  // The word may be a node's name typed where its folder belongs.
  std::string hint;
  const fs::path named = fs::path("nodes") / utf8_path(word);
  if (holds_manifest(named)) {
    std::string shown = path_utf8(named);
    std::replace(shown.begin(), shown.end(), '\\', '/');
    hint = fmt::format(" `{}` is one: give the folder, not the node's name.", shown);
  }
  return bare_usage_error(fmt::format(
      "{} is not a node: it has no {}. A node is a folder under `nodes/` beside the pipeline; "
      "`velmor node new <pipeline> <publisher/name>` makes one.{}",
      word, kNodeManifestFile, hint));
}

Result<InspectionLock> lock_node_folder(const std::filesystem::path& node) {
  return lock_inspection(inspection_holding(node, "nodes").value_or(node));
}

}  // namespace velmor::cli
