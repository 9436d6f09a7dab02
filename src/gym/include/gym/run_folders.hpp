// The project folders of an inspection and the run folders of a project, as the commands that
// search them step through them: in ascending order of their paths, compared name by name.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace velmor::gym {

inline constexpr std::string_view kRunsFolder = "runs";
inline constexpr std::string_view kRunToml = "run.toml";

// The entries of the inspection's `gym` folder whose `gym.toml` is a file; empty when the folder
// cannot be listed. Entries that cannot be read are passed over.
std::vector<std::filesystem::path> project_folders(const std::filesystem::path& inspection);

// The entries of the project's `runs` folder that hold a `run.toml` file; empty when the folder
// cannot be listed. Entries that cannot be read are passed over.
std::vector<std::filesystem::path> run_folders(const std::filesystem::path& project_folder);

}  // namespace velmor::gym
