#include "gym/gym_paths.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "os/file_system.hpp"

namespace velmor::gym {

namespace {

std::string slashed(const std::filesystem::path& path) {
  std::string text = utf8_lossy(path_utf8(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// The path without the separators and `.` components that end it ("gym/a/." and "gym/a/" are
// gym/a), so that its last component and its parent are those of the name a user meant.
std::filesystem::path without_trailing_dots(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  for (;;) {
    const std::string text = path_utf8(trimmed);
    if (text.size() > 1 && text.back() == '/') {
      trimmed = utf8_path(text.substr(0, text.size() - 1));
    } else if (text.size() > 1 && text.ends_with("/.")) {
      trimmed = utf8_path(text.substr(0, text.size() - 2));
    } else {
      return trimmed;
    }
  }
}

}  // namespace

std::string path_last_component(const std::filesystem::path& path) {
  const std::filesystem::path trimmed = without_trailing_dots(path);
  const std::filesystem::path last = trimmed.filename();
  if (last.empty() || last == "." || last == "..") return std::string();
  return utf8_lossy(path_utf8(last));
}

Result<std::filesystem::path> gym_project_folder(const std::string& typed) {
  const std::filesystem::path given = without_trailing_dots(utf8_path(typed));
  std::filesystem::path folder = given;
  if (path_last_component(given) == kGymToml) folder = given.parent_path();
  std::error_code failed;
  if (!os::is_regular_file(folder / utf8_path(kGymToml), failed)) {
    return Error(fmt::format("{} is not a Gym project: it has no {}. A project is a folder under "
                             "`gym/` beside the pipeline; `velmor gym new <pipeline> <name> "
                             "--task classify` makes one.",
                             typed, kGymToml),
                 ErrorKind::Usage);
  }
  return folder;
}

std::string gym_dir_display(const std::filesystem::path& path) {
  std::string text = slashed(path);
  const std::size_t at = text.rfind("gym/");
  if (at != std::string::npos) text.erase(0, at);
  return text;
}

// The path text without its `.` components ("/w/./gym/." is /w/gym). `..` stays: taking it away
// with the component before it may name another file where that component is a link.
std::string without_dot_components(std::string_view text) {
  std::vector<std::string_view> kept;
  for (std::string_view piece : split_text(text, '/')) {
    if (piece != ".") kept.push_back(piece);
  }
  // Only the root was left ("/." or "C:/."): it keeps its separator.
  if (kept.size() == 1 && text.size() > kept.front().size()) return std::string(kept.front()) + "/";
  return join_texts(kept, "/");
}

std::string absolute_slash_path(const std::filesystem::path& path) {
  if (path.empty()) return slashed(path);
  if (path.is_absolute()) return without_dot_components(slashed(path));
  // Joined to the working folder by hand: the system's own call on Windows (GetFullPathNameW)
  // also takes `..` steps away, which may not name the same file where a step is a link. A path
  // that names a drive but no folder on it is left to the system.
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::current_path(failed);
  if (failed) return slashed(path);
  if (path.has_root_name()) {
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? slashed(path) : without_dot_components(slashed(absolute));
  }
  // A path from the root of the drive (Windows) takes the working folder's drive.
  return without_dot_components(
      slashed(path.has_root_directory() ? folder.root_name() / path : folder / path));
}

Status check_project_name(std::string_view name) {
  const bool allowed = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (allowed) return ok();
  return Error(fmt::format("`{}` is not a project name. Use lower-case letters, digits, `_` and "
                           "`-`: it is a folder name and goes into a model's file name.",
                           name),
               ErrorKind::Usage);
}

std::optional<std::filesystem::path> gym_inspection_folder(const std::filesystem::path& project) {
  return inspection_holding(project, "gym");
}

Result<InspectionLock> lock_gym_project(const std::filesystem::path& project) {
  return lock_inspection(gym_inspection_folder(project).value_or(project));
}

}  // namespace velmor::gym
