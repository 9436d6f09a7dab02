// The paths of Gym projects as commands take and show them: the project folder a `<gym>` word
// names, its short display text, the absolute text JSON answers carry, and the rule of project
// names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/inspection_lock.hpp"
#include "base/result.hpp"

namespace velmor::gym {

inline constexpr std::string_view kGymToml = "gym.toml";

// The last component of a path as text (unconvertible bytes replaced), with trailing separators
// and `.` components passed over; empty for a path that ends in `..` or has no component.
std::string path_last_component(const std::filesystem::path& path);

// The project folder a `<gym>` word names: the parent of the word when its last component is
// `gym.toml`, else the word itself. Its `gym.toml` must be a regular file (links followed), else
// the Usage failure "{typed} is not a Gym project: it has no gym.toml. ...".
Result<std::filesystem::path> gym_project_folder(const std::string& typed);

// The inspection a project in its `gym/` folder belongs to (one with a pipeline.toml), whose
// drafts are saved and discarded with the project's gym.toml; none for a project of its own.
std::optional<std::filesystem::path> gym_inspection_folder(const std::filesystem::path& project);

// The lock that covers a project's files: its inspection's, else one of the project folder's own.
// It is held by whatever reads a file of the project to write it back (gym.toml, the sidecars,
// the captures and their numbers) from the read to the last write.
Result<InspectionLock> lock_gym_project(const std::filesystem::path& project);

// The path with every `\` turned into `/`, cut to begin at its last "gym/" (all of it without).
std::string gym_dir_display(const std::filesystem::path& path);

// The path made absolute against the working folder without resolving links (unchanged when
// that fails or it is empty), every `\` turned into `/`.
std::string absolute_slash_path(const std::filesystem::path& path);

// A project name: non-empty, only `a`-`z`, `0`-`9`, `_` and `-`; else a Usage failure.
Status check_project_name(std::string_view name);

}  // namespace velmor::gym
