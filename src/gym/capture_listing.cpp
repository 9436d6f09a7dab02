/*
 * Lists a project's captures in order of their ids, reading each one through a single shared index
 * of the captures folder. A folder whose index cannot be opened gives an empty list.
 */
#include "gym/capture_listing.hpp"

#include <algorithm>

#include "base/path_text.hpp"
#include "gym/capture_read.hpp"

namespace velmor::gym {

std::optional<OpenedIndex> list_capture_ids(const std::filesystem::path& captures_folder,
                                            const std::filesystem::path& project_folder,
                                            CaptureFileReader& files) {
  std::optional<OpenedIndex> opened = CapturesIndex::open(captures_folder, project_folder, files);
  // Ids sort as plain text, so `10` comes before `9`.
  if (opened) std::stable_sort(opened->stems.begin(), opened->stems.end());
  return opened;
}

std::vector<Capture> list_captures(const GymProject& project, CaptureFileReader& files) {
  const std::filesystem::path captures_folder = project.folder / utf8_path(kCapturesFolder);
  std::optional<OpenedIndex> opened = list_capture_ids(captures_folder, project.folder, files);
  if (!opened) return {};
  std::vector<Capture> captures;
  captures.reserve(opened->stems.size());
  for (const std::string& id : opened->stems) {
    captures.push_back(read_capture(project, captures_folder, id, opened->index));
  }
  // Comes after the loop because read_capture works on this same index by reference.
  opened->index.save_at_end();
  return captures;
}

}  // namespace velmor::gym
