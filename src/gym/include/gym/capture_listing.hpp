// A project's captures listed once per command: the ids of the sidecars in its `captures`
// folder, each capture read through the captures index, in ascending byte order of their ids.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "gym/captures.hpp"
#include "gym/captures_index.hpp"
#include "gym/gym_project.hpp"

namespace velmor::gym {

// The opened index of the captures folder and the capture ids (the stems of its `.toml` entries)
// sorted as bytes; none when the folder cannot be listed.
std::optional<OpenedIndex> list_capture_ids(const std::filesystem::path& captures_folder,
                                            const std::filesystem::path& project_folder,
                                            CaptureFileReader& files = disk_capture_files());

// Every capture of the project, read in id order, then the index's save at the end. Never fails:
// a `captures` folder that is missing or cannot be listed gives no captures.
std::vector<Capture> list_captures(const GymProject& project,
                                   CaptureFileReader& files = disk_capture_files());

}  // namespace velmor::gym
