// What the camera doctor knows about the network card that talks to a camera: the adapter facts
// (drivers bound to it, services running beside it, the firewall profiles, its receive buffers),
// read from the file VELMOR_DOCTOR_FACTS names or gathered by one PowerShell run, and the
// PowerShell commands that fix what the doctor finds. Nothing here changes the computer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gige/ipv4.hpp"

namespace velmor::cli {

struct FirewallProfile {
  std::string name;
  std::string enabled;
  std::string default_inbound_action;
};

struct AdapterBinding {
  std::string component_id;
  std::string display_name;
};

struct RunningService {
  std::string name;
  std::string display_name;
};

struct AdvancedProperty {
  std::string registry_keyword;
  nlohmann::json registry_value;
  nlohmann::json max_value;  // NumericParameterMaxValue, as read
};

// The facts about one network card; every field may be empty.
struct AdapterFacts {
  std::string alias;
  std::string category;
  std::vector<FirewallProfile> profiles;
  std::vector<AdapterBinding> bindings;
  std::vector<RunningService> services;
  std::vector<AdvancedProperty> receive_buffers;
};

// One receive-buffer property whose numbers are known; low when `value` is below `max`.
struct ReceiveBufferSetting {
  std::string label;  // "receive buffers" or "receive URBs"
  std::uint64_t value = 0;
  std::uint64_t max = 0;
  std::string keyword;
  bool low() const { return value < max; }
};

// The profile that applies to the card and whether it blocks inbound traffic.
struct FirewallVerdict {
  std::string name;
  bool blocks = false;
};

// The receive-buffer keywords asked for, in order.
inline constexpr std::string_view receive_buffer_keywords[] = {"*ReceiveBuffers", "PendingReceives",
                                                               "ReceiveBufferLen"};

// A key's value as text: missing or null gives "", a string itself, anything else its compact
// JSON text.
std::string json_field_text(const nlohmann::json& object, std::string_view key);
// A non-negative whole number, a string of decimal digits (one leading "+" allowed), or an array
// whose first element is such a string; anything else gives none.
std::optional<std::uint64_t> json_count(const nlohmann::json& value);
// The facts of a parsed JSON value, read leniently; never fails.
AdapterFacts adapter_facts_from_json(const nlohmann::json& value);

// The facts for the card holding `local`: from the VELMOR_DOCTOR_FACTS file when the variable is
// set (used unfiltered), otherwise gathered by PowerShell; none when neither gives any.
std::optional<AdapterFacts> doctor_facts(gige::Ipv4 local);
// The facts gathered by one PowerShell run, keeping only other vision software's services.
std::optional<AdapterFacts> gather_adapter_facts(gige::Ipv4 local);
// The PowerShell script that gathers the facts for the card holding `local`.
std::string gathering_script(gige::Ipv4 local);

// Whether the text names another maker's GigE Vision driver or acquisition software.
bool is_vision_software(std::string_view text);
std::vector<AdapterBinding> vision_drivers(const AdapterFacts& facts);
std::vector<ReceiveBufferSetting> receive_buffer_settings(const std::optional<AdapterFacts>& facts);
FirewallVerdict firewall_profile(const AdapterFacts& facts);

// The text between single quotes in a PowerShell single-quoted string: each quote doubled.
std::string powershell_quoted(std::string_view text);

std::string binding_disable_command(std::string_view alias, const AdapterBinding& binding);
std::string service_stop_command(const RunningService& service);
std::string receive_buffer_raise_command(std::string_view alias,
                                         const ReceiveBufferSetting& setting);
std::string receive_buffer_fix(std::string_view alias,
                               std::span<const ReceiveBufferSetting> low_settings);
std::string firewall_rule_command(std::string_view camera_network, std::string_view program);

// "{network}/{prefix}": `local` masked to the prefix length, 24 when no card is known.
std::string camera_network(gige::Ipv4 local, std::optional<unsigned> prefix_length);
// The path of the running program, or "" when it cannot be found.
std::string this_program_path();

}  // namespace velmor::cli
