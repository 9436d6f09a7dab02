#include "gym/run_folders.hpp"

#include <algorithm>
#include <system_error>

#include "base/path_text.hpp"
#include "gym/gym_paths.hpp"
#include "os/file_system.hpp"
#include "os/folder_iterator.hpp"

namespace velmor::gym {

namespace {

// The entries of `folder` that hold a regular file named `file` (links followed), sorted.
std::vector<std::filesystem::path> folders_holding(const std::filesystem::path& folder,
                                                   std::string_view file) {
  std::vector<std::filesystem::path> found;
  std::error_code failed;
  os::FolderIterator entries(folder, failed);
  if (failed) return found;
  for (const os::FolderIterator end; entries != end; entries.increment(failed)) {
    if (failed) break;
    std::error_code unread;
    if (os::is_regular_file(entries->path() / utf8_path(file), unread)) {
      found.push_back(entries->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::filesystem::path> project_folders(const std::filesystem::path& inspection) {
  return folders_holding(inspection / "gym", kGymToml);
}

std::vector<std::filesystem::path> run_folders(const std::filesystem::path& project_folder) {
  return folders_holding(project_folder / utf8_path(kRunsFolder), kRunToml);
}

}  // namespace velmor::gym
