// The region a capture is cut with: its sidecar's own `[region]` (a rectangle of the camera
// picture it was cut from on the line) or else the project's, always at exactly the size the
// network is trained on.
#pragma once

#include <optional>

#include "base/result.hpp"
#include "gym/gym_project.hpp"
#include "toml/value.hpp"
#include "value/geometry_region.hpp"

namespace velmor::gym {

// The region a capture's picture is cut with, before its size is held against the project's: its
// sidecar's own `[region]` as a rectangle square to the picture, else the project's region (none
// when gym.toml names none). Refused: "its [region] needs x, y, width and height".
Result<std::optional<Region>> capture_chosen_region(const GymProject& project,
                                                    const toml::Table& sidecar);

// The region to cut for a capture whose sidecar is `sidecar` (its top-level table, possibly
// empty). The refusals are plain sentences about the capture: "there is no region to cut it
// with: gym.toml names none", "its [region] needs x, y, width and height", or "its region is
// {}x{} and the project's is {}x{}: ...".
Result<Region> capture_cut_region(const GymProject& project, const toml::Table& sidecar);

}  // namespace velmor::gym
