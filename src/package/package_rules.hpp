// Which files of an inspection folder a package carries. The full rule leaves out only scratch
// and working-copy files; the slim rule also leaves out what a line does not need: the sources of
// the inspection's own nodes and the Gym's captures and training runs.
//
// Relative paths are split into parts at every '/' and '\' (empty parts count as parts); names
// compare exactly, case included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/package.hpp"

namespace velmor {

// The scratch folder, never packed at any depth.
inline constexpr std::string_view kScratchFolderName = ".velmor";

// The parts of a relative path, split at '/' and '\'.
std::vector<std::string_view> relative_path_parts(std::string_view path);

// A working copy or deletion marker of the draft feature: begins with '.' and contains ".draft."
// or ends with ".draft".
bool is_draft_name(std::string_view name);

// Whether the file at this relative path is packed, under the full rule or the slim one.
bool package_keeps_file(bool full, std::string_view path);

}  // namespace velmor
