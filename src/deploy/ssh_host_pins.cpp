/*
 * Reads, looks up and adds SSH host key fingerprints in a TOML table keyed by entry. A connection
 * reads the table before the handshake, compares the fingerprint it sees, and pins a new one only
 * after sign-in succeeds.
 */
#include "deploy/ssh_host_pins.hpp"

#include <filesystem>

#include "base/path_text.hpp"
#include "deploy/registries.hpp"
#include "platform/home.hpp"

namespace velmor {

Result<toml::Table> read_host_pins() {
  // Looked up here only so that the error below can name the file.
  VELMOR_TRY_ASSIGN(const std::filesystem::path path, home_file(kSshHostsFile));
  Result<toml::Table> pins = read_home_toml(kSshHostsFile);
  if (!pins.ok()) {
    return Error(path_utf8(path) +
                 " is damaged, so the host keys pinned in it cannot be checked. Repair or "
                 "remove it.");
  }
  return pins;
}

std::optional<std::string> pinned_fingerprint(const toml::Table& pins, std::string_view entry) {
  const toml::Value* value = pins.find(entry);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

Status pin_host_key(std::string_view entry, std::string_view fingerprint) {
  return update_home_toml(
      kSshHostsFile,
      [&](toml::Table& pins) {
        pins.set(entry, toml::Value::string(std::string(fingerprint)));
        return ok();
      },
      0600);
}

}  // namespace velmor
