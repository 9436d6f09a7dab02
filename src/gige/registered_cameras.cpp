/*
 * Turns the table of cameras.toml into checked entries and uses them to find and open a camera.
 * `camera_entries` does the checking; `resolve_among` then turns an argument into an address, and
 * `open_registered_camera` looks up the link settings kept for that address. Entries are matched
 * to an address by text, so the address as written has to equal the dotted form.
 */
#include "gige/registered_cameras.hpp"

#include <utility>

#include "base/text.hpp"
#include "gige/hints.hpp"
#include "toml/inline_text.hpp"

namespace velmor::gige {

namespace {

std::string writing_hint(std::string_view name) {
  const std::string n(name);
  return "Write it as `" + n + " = \"192.168.1.50\"`, or with link settings as `" + n +
         " = { address = \"192.168.1.50\", packet_size = 8192, packet_delay = 0 }`.";
}

Error entry_error(std::string_view name, const std::string& message) {
  return Error("cameras.toml: " + message + " " + writing_hint(name));
}

std::string backquoted(std::string_view text) {
  return "`" + std::string(text) + "`";
}

}  // namespace

// An address string is taken as it stands, even when it is not IPv4; `resolve_among` reports that
// when the name is used. In a table, unknown keys fail before the address is looked for, so a
// misspelt `adress` is named in the error instead of being reported as a missing address.
Result<CameraEntry> parse_camera_entry(std::string_view name, const toml::Value& value) {
  CameraEntry entry;
  entry.name = std::string(name);
  if (value.is_string()) {
    entry.address = value.as_string();
    return entry;
  }
  if (!value.is_table())
    return entry_error(name, backquoted(name) + " is neither an address nor a table.");
  const toml::Table& table = value.as_table();
  for (std::size_t i : table.sorted()) {
    const std::string& key = table.key(i);
    if (key != "address" && key != "packet_size" && key != "packet_delay") {
      return entry_error(name, backquoted(name) + " has " + backquoted(key) +
                                   ", which a camera does not take: only address, packet_size "
                                   "and packet_delay.");
    }
  }
  const toml::Value* address = table.find("address");
  if (address == nullptr || !address->is_string())
    return entry_error(name, backquoted(name) + " has no address.");
  entry.address = address->as_string();
  if (const toml::Value* size = table.find("packet_size")) {
    // The range is checked before the cast below, which would narrow 65536 to 0.
    if (!size->is_integer() || size->as_integer() < 576 || size->as_integer() > 9000) {
      return entry_error(name, backquoted(name) + "'s packet_size is " + toml_inline_text(*size) +
                                   "; it takes a whole number of bytes from 576 to 9000.");
    }
    entry.packet_size = static_cast<std::uint16_t>(size->as_integer());
  }
  if (const toml::Value* delay = table.find("packet_delay")) {
    if (!delay->is_integer() || delay->as_integer() < 0 ||
        delay->as_integer() > std::int64_t{0xFFFFFFFF}) {
      return entry_error(name, backquoted(name) + "'s packet_delay is " + toml_inline_text(*delay) +
                                   "; it takes a whole number of the camera's clock ticks, 0 "
                                   "or more.");
    }
    entry.packet_delay = static_cast<std::uint32_t>(delay->as_integer());
  }
  return entry;
}

Result<std::vector<CameraEntry>> camera_entries(const toml::Table& table) {
  std::vector<CameraEntry> entries;
  for (std::size_t i : table.sorted()) {
    VELMOR_TRY_ASSIGN(CameraEntry entry, parse_camera_entry(table.key(i), table.value(i)));
    entries.push_back(std::move(entry));
  }
  return entries;
}

toml::Value camera_entry_value(const CameraEntry& entry) {
  // An entry without link settings goes back to the short form; a setting of 0 still counts as set
  // and keeps the table.
  if (!entry.link().any()) return toml::Value::string(entry.address);
  toml::Table table;
  table.add("address", toml::Value::string(entry.address));
  if (entry.packet_delay) table.add("packet_delay", toml::Value::integer(*entry.packet_delay));
  if (entry.packet_size) table.add("packet_size", toml::Value::integer(*entry.packet_size));
  return toml::Value::table(std::move(table));
}

std::optional<std::string> registered_name_of(std::span<const CameraEntry> entries, Ipv4 address) {
  const std::string text = ipv4_text(address);
  for (const CameraEntry& entry : entries)
    if (entry.address == text) return entry.name;
  return std::nullopt;
}

Result<ResolvedCamera> resolve_among(std::span<const CameraEntry> entries,
                                     std::string_view argument) {
  for (const CameraEntry& entry : entries) {
    if (entry.name != argument) continue;
    const std::optional<Ipv4> address = parse_ipv4(entry.address);
    if (!address) {
      return Error(backquoted(entry.name) + " is registered as " + backquoted(entry.address) +
                   ", which is not an IPv4 address. Re-register it: velmor camera add " +
                   entry.name + " <ip>");
    }
    return ResolvedCamera{*address, entry.name};
  }
  if (const std::optional<Ipv4> address = parse_ipv4(argument))
    return ResolvedCamera{*address, registered_name_of(entries, *address)};
  const std::string typed(argument);
  if (entries.empty()) {
    return Error("no camera is registered as " + backquoted(typed) +
                 " on this machine, and none are registered at all. `velmor camera scan` finds "
                 "what is on the link, then `velmor camera add " +
                 typed + " <ip>` names one.");
  }
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const CameraEntry& entry : entries) names.push_back(entry.name);
  return Error("no camera is registered as " + backquoted(typed) +
               " on this machine, and it is not an IPv4 address. Registered: " +
               join_texts(names, ", ") + ".");
}

std::map<std::string, LinkSettings> link_settings_by_address(std::span<const CameraEntry> entries) {
  std::map<std::string, LinkSettings> settings;
  // A later entry replaces the whole setting, not single fields: with packet_size 8192 in the
  // first and packet_delay 0 in the second, only the delay remains. An entry without settings
  // leaves the earlier one in place.
  for (const CameraEntry& entry : entries)
    if (entry.link().any()) settings[entry.address] = entry.link();
  return settings;
}

Result<Camera> open_registered_camera(Ipv4 address, std::span<const CameraEntry> entries) {
  const std::map<std::string, LinkSettings> settings = link_settings_by_address(entries);
  const auto found = settings.find(ipv4_text(address));
  const LinkSettings link = found == settings.end() ? LinkSettings{} : found->second;
  Result<Camera> camera = Camera::open(address);
  if (camera.ok()) {
    // For an address with no registered settings both fields become none, replacing whatever
    // opening left there.
    camera->packet_delay = link.packet_delay;
    camera->packet_size = link.packet_size;
    return camera;
  }
  const Error& failure = camera.error();
  // Access denied means the camera answered, so discovery is not asked why it is out of reach. The
  // new error is built from text alone, so the `Refused` detail is attached again for callers that
  // look for it.
  if (is_access_denied(failure)) {
    Error denied = hardware_error(failure.text());
    if (const Refused* refused = failure.find_detail<Refused>()) denied.detail(*refused);
    return denied;
  }
  // Discovery runs only here, after opening has failed, so a successful open does not wait for it.
  return hardware_error(failure.text() + "\n\n" + explain_camera_unreachable(address));
}

}  // namespace velmor::gige
