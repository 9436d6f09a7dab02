// Walking the subfolders of a folder as the program shows them: hidden folders (a name beginning
// with ".", such as .velmor or .git) and files are left out.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "os/folder_iterator.hpp"

namespace velmor {

// The entry's path when it is a folder (a link to one counts) whose name does not begin with
// "."; none for anything else, and for an entry whose kind cannot be read.
std::optional<std::filesystem::path> visible_subfolder(const os::FolderEntry& entry);

// The visible subfolders of `folder`, sorted by path; none when the folder cannot be read.
std::vector<std::filesystem::path> visible_subfolders(const std::filesystem::path& folder);

}  // namespace velmor
