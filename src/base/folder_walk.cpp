/*
 * Lists a folder's direct subfolders whose names do not start with a dot, sorted by path; errors
 * shorten the list and are not reported.
 */
#include "base/folder_walk.hpp"
#include "os/folder_iterator.hpp"

#include <algorithm>
#include <system_error>

namespace velmor {

namespace fs = std::filesystem;

std::optional<fs::path> visible_subfolder(const os::FolderEntry& entry) {
  const fs::path name = entry.path().filename();
  // The empty test comes first because front() on an empty name is undefined.
  if (name.empty() || name.native().front() == '.') return std::nullopt;
  std::error_code error;
  if (!entry.is_directory(error) || error) return std::nullopt;
  return entry.path();
}

std::vector<fs::path> visible_subfolders(const fs::path& folder) {
  std::vector<fs::path> folders;
  std::error_code error;
  os::FolderIterator entries(folder, error);
  if (error) return folders;
  for (auto it = entries; it != os::FolderIterator(); it.increment(error)) {
    if (error) break;
    if (std::optional<fs::path> found = visible_subfolder(*it))
      folders.push_back(std::move(*found));
  }
  // Directory iteration promises no order, so sorting keeps the result repeatable.
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace velmor
