// This computer's names for its cameras (the entries of cameras.toml): checking each entry,
// turning a camera argument (a registered name or an IPv4 address) into an address, and opening a
// camera with the link settings kept for its address, explaining what answers instead when it
// cannot be opened. The file itself is read and written by the command line; everything here
// works on its table or its entries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gige/camera.hpp"
#include "gige/ipv4.hpp"
#include "toml/value.hpp"

namespace velmor::gige {

// A camera's link settings; either may be absent.
struct LinkSettings {
  std::optional<std::uint32_t> packet_delay;
  std::optional<std::uint16_t> packet_size;

  bool any() const { return packet_delay.has_value() || packet_size.has_value(); }
  friend bool operator==(const LinkSettings&, const LinkSettings&) = default;
};

// One registered camera. The address is kept as written; it is read as IPv4 only when used.
struct CameraEntry {
  std::string name;
  std::string address;
  std::optional<std::uint32_t> packet_delay;
  std::optional<std::uint16_t> packet_size;

  LinkSettings link() const { return {packet_delay, packet_size}; }
  friend bool operator==(const CameraEntry&, const CameraEntry&) = default;
};

// The camera an argument names: its address, and its registered name when it has one.
struct ResolvedCamera {
  Ipv4 address;
  std::optional<std::string> name;
};

// Checks one entry: an address string, or a table of address, packet_size and packet_delay.
Result<CameraEntry> parse_camera_entry(std::string_view name, const toml::Value& value);
// Every entry of the table in byte order of the names; the first bad entry fails the whole.
Result<std::vector<CameraEntry>> camera_entries(const toml::Table& table);
// The value an entry is written as: the address alone, or a table when it has link settings.
toml::Value camera_entry_value(const CameraEntry& entry);

// The name of the first entry, in name order, whose address text is the address's dotted form.
std::optional<std::string> registered_name_of(std::span<const CameraEntry> entries, Ipv4 address);
// Names first, then the argument as an IPv4 address; otherwise a failure listing what is known.
Result<ResolvedCamera> resolve_among(std::span<const CameraEntry> entries,
                                     std::string_view argument);
// The link settings by address text, from the entries that have any; at one address the entry
// whose name sorts last wins.
std::map<std::string, LinkSettings> link_settings_by_address(std::span<const CameraEntry> entries);

// Opens the camera under control with the link settings registered for its address. A camera
// held by another program fails with the chain on one line (the refusal stays attached); any
// other failure adds a blank line and what discovery says about the address.
Result<Camera> open_registered_camera(Ipv4 address, std::span<const CameraEntry> entries);

}  // namespace velmor::gige

namespace velmor {

// The registered cameras a run is given, in name order.
struct CameraMaps {
  std::vector<gige::CameraEntry> entries;
};

}  // namespace velmor
