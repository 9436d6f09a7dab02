#include "cli/gym/gym_settings_guard.hpp"

#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "cli/edit/working_copy.hpp"
#include "gym/gym_paths.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

Status refuse_unsaved_gym_settings(const std::filesystem::path& project_folder,
                                   std::string_view user) {
  const std::filesystem::path saved = project_folder / "gym.toml";
  const std::filesystem::path draft = draft_path_of(saved);
  std::error_code error;
  if (!os::exists(os::symlink_status(draft, error))) return {};
  const auto bytes_of = [](const std::filesystem::path& path) -> std::optional<std::string> {
    Result<std::string> read = read_file(path);
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
  };
  const std::optional<std::string> draft_bytes = bytes_of(draft);
  const std::optional<std::string> saved_bytes = bytes_of(saved);
  if (draft_bytes == saved_bytes) return {};
  return Error(fmt::format(
      "{}'s settings have changes that are not saved, and {} uses the saved ones. Save first (the "
      "editor's Save, or `velmor draft <pipeline> --save`), or Discard them.",
      gym::gym_dir_display(project_folder), user));
}

}  // namespace velmor::cli
