/*
 * Reads and changes the camera entries kept in `cameras.toml`. Every read goes through one
 * function that parses the table into entries. Changes hand the parsed entries to a callback
 * inside the home-file update and set what it returns. Resolving a name, collecting link settings
 * and opening a camera all build on the read.
 */
#include "cli/camera/camera_registry.hpp"

#include <utility>

#include "deploy/registries.hpp"

namespace velmor::cli {

namespace {

constexpr std::string_view kCamerasFile = "cameras.toml";

}  // namespace

Result<std::vector<gige::CameraEntry>> read_cameras_toml() {
  VELMOR_TRY_ASSIGN(const toml::Table table, read_home_toml(kCamerasFile));
  return gige::camera_entries(table);
}

Status change_cameras(const std::function<Result<std::vector<gige::CameraEntry>>(
                          const std::vector<gige::CameraEntry>& registered)>& change) {
  return update_home_toml(kCamerasFile, [&](toml::Table& table) -> Status {
    VELMOR_TRY_ASSIGN(const std::vector<gige::CameraEntry> registered, gige::camera_entries(table));
    VELMOR_TRY_ASSIGN(const std::vector<gige::CameraEntry> changed, change(registered));
    // Sets just the entries the callback returned, keyed by name; a camera it leaves out is not
    // touched, so a callback may return only what differs.
    for (const gige::CameraEntry& entry : changed) {
      table.set(entry.name, gige::camera_entry_value(entry));
    }
    return ok();
  });
}

Status register_camera(
    std::string_view name,
    const std::function<gige::CameraEntry(const gige::CameraEntry* registered)>& make) {
  return change_cameras([&](const std::vector<gige::CameraEntry>& registered)
                            -> Result<std::vector<gige::CameraEntry>> {
    const gige::CameraEntry* known = nullptr;
    for (const gige::CameraEntry& entry : registered) {
      if (entry.name == name) known = &entry;
    }
    // `known` is null for a name not yet registered, and points into `registered`, so `make` must
    // not keep it.
    gige::CameraEntry entry = make(known);
    // Set after `make`, so the entry lands under the asked name whatever `make` filled in.
    entry.name = std::string(name);
    return std::vector<gige::CameraEntry>{std::move(entry)};
  });
}

Result<gige::ResolvedCamera> resolve_camera_address(std::string_view argument) {
  // An unreadable file counts as no registered cameras here, while opening a camera reports it as
  // an error.
  Result<std::vector<gige::CameraEntry>> entries = read_cameras_toml();
  return gige::resolve_among(entries.ok() ? *entries : std::vector<gige::CameraEntry>{}, argument);
}

Result<std::map<std::string, gige::LinkSettings>> camera_link_settings() {
  VELMOR_TRY_ASSIGN(const std::vector<gige::CameraEntry> entries, read_cameras_toml());
  return gige::link_settings_by_address(entries);
}

Result<gige::Camera> open_camera(gige::Ipv4 address) {
  VELMOR_TRY_ASSIGN(const std::vector<gige::CameraEntry> entries, read_cameras_toml());
  return gige::open_registered_camera(address, entries);
}

}  // namespace velmor::cli
