// This computer's cameras.toml in the per-user folder: reading and checking it, writing one
// entry, turning a camera argument into an address, and opening a camera with its link settings.
// Every call reads the file again, so a change made by another command is seen at once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gige/camera.hpp"
#include "gige/registered_cameras.hpp"

namespace velmor::cli {

// Every entry in name order; none when the file is missing. Text that is not TOML, a file that
// cannot be read, or a bad entry fails.
Result<std::vector<gige::CameraEntry>> read_cameras_toml();

// Changes the registered cameras while holding the lock of cameras.toml, so that two commands
// changing it at once keep both changes: `change` is given every entry as the file holds them
// now and answers the entries to write, each under its own name (its address and the link
// settings it has), replacing what the name held; the others stay as they are. The file is
// rewritten whole through a temporary file. A file that cannot be read or parsed, or holds a bad
// entry, is refused, so nothing in it is lost; a failure of `change` leaves it as it is.
Status change_cameras(const std::function<Result<std::vector<gige::CameraEntry>>(
                          const std::vector<gige::CameraEntry>& registered)>& change);

// Registers under `name` the entry `make` gives from the one registered under it now (null when
// there is none), as change_cameras does.
Status register_camera(
    std::string_view name,
    const std::function<gige::CameraEntry(const gige::CameraEntry* registered)>& make);

// The address a camera argument means and its registered name. A broken cameras.toml counts as
// no camera registered here.
Result<gige::ResolvedCamera> resolve_camera_address(std::string_view argument);

// The link settings by address text.
Result<std::map<std::string, gige::LinkSettings>> camera_link_settings();

// Opens the camera at `address` under control with this computer's link settings for it.
Result<gige::Camera> open_camera(gige::Ipv4 address);

}  // namespace velmor::cli
