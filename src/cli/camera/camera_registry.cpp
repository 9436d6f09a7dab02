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

Status register_camera(std::string_view name, const gige::CameraEntry& entry) {
  VELMOR_TRY_ASSIGN(toml::Table table, read_home_toml(kCamerasFile));
  toml::Value value = gige::camera_entry_value(entry);
  if (toml::Value* existing = table.find(name)) {
    *existing = std::move(value);
  } else {
    table.add(std::string(name), std::move(value));
  }
  return write_home_toml(kCamerasFile, table);
}

Result<gige::ResolvedCamera> resolve_camera_address(std::string_view argument) {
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
