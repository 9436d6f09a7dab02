/*
 * Gathers a folder's pictures in one pass, skipping directories and judging the other entries by
 * name alone, then sorts them; a listing error discards what was gathered.
 */
#include "value/picture_files.hpp"

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "os/folder_iterator.hpp"

#include <algorithm>
#include <string>
#include <system_error>

namespace velmor {
namespace {

Error reading_error(const std::filesystem::path& folder, const std::error_code& code) {
  return os_error(code.value()).context("reading " + path_utf8(folder));
}

}  // namespace

Result<std::vector<std::filesystem::path>> read_dir_sorted(const std::filesystem::path& folder) {
  std::error_code code;
  os::FolderIterator entries(folder, code);
  if (code) return reading_error(folder, code);
  std::vector<std::filesystem::path> pictures;
  for (auto end = os::FolderIterator(); entries != end; entries.increment(code)) {
    if (code) return reading_error(folder, code);
    const std::filesystem::path& path = entries->path();
    // A folder is never a picture, whatever its name.
    std::error_code kind_code;
    // A failure to tell the entry's kind stays in its own code and does not fail the listing.
    if (entries->is_directory(kind_code)) continue;
    if (is_picture_file(path_utf8(path.filename()))) pictures.push_back(path);
  }
  // A failed step can also end the loop; without this check a partial list would pass as complete.
  if (code) return reading_error(folder, code);
  // Names compare character by character, so img10.png comes before img2.png.
  std::sort(pictures.begin(), pictures.end());
  return pictures;
}

bool is_picture_file(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: .png is refused, while a.b.PNG yields png.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string lower = ascii_lower(name.substr(dot + 1));
  return lower == "png" || lower == "jpg" || lower == "jpeg";
}

}  // namespace velmor
