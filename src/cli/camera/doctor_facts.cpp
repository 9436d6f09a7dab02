/*
 * Turns facts about a camera's network card into findings and into PowerShell command text. The
 * facts arrive as JSON, either from the file named by an environment variable or from one
 * PowerShell script, and both routes end in the same lenient parser, so absent fields come out
 * empty instead of failing. Later functions read the resulting AdapterFacts to pick out vision
 * drivers, receive-buffer numbers and the firewall verdict. The command builders return strings
 * for the caller to show or run, and put names inside single quotes with powershell_quoted.
 */
#include "cli/camera/doctor_facts.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>

#include "base/files.hpp"
#include "base/number_text.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "cli/camera/powershell.hpp"
#include "os/file_system.hpp"

namespace velmor::cli {

namespace {

// A list field: missing or null is empty, an array its elements, anything else a list of one.
std::vector<nlohmann::json> json_list(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return {};
  if (found->is_array()) return {found->begin(), found->end()};
  return {*found};
}

// Missing and null look the same to callers, because both come back as a JSON null.
nlohmann::json json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nlohmann::json(nullptr) : *found;
}

// Parsing is told not to throw, so malformed or empty text becomes none. Valid JSON of another
// shape, such as a bare number, still gives facts, with every field empty.
std::optional<AdapterFacts> facts_of_text(std::string_view text) {
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return adapter_facts_from_json(parsed);
}

}  // namespace

std::string json_field_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json value = json_member(object, key);
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

std::optional<std::uint64_t> json_count(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= 0) return static_cast<std::uint64_t>(number);
    return std::nullopt;
  }
  if (value.is_string()) return parse_unsigned_decimal(value.get_ref<const std::string&>());
  if (value.is_array() && !value.empty() && value.front().is_string())
    return parse_unsigned_decimal(value.front().get_ref<const std::string&>());
  return std::nullopt;
}

// Key lookup is case-sensitive, so the capitalised keys must match the property names that
// gathering_script selects, and the lower-case ones the names in its final object.
AdapterFacts adapter_facts_from_json(const nlohmann::json& value) {
  AdapterFacts facts;
  facts.alias = json_field_text(value, "alias");
  facts.category = json_field_text(value, "category");
  for (const nlohmann::json& p : json_list(value, "profiles")) {
    facts.profiles.push_back({json_field_text(p, "Name"), json_field_text(p, "Enabled"),
                              json_field_text(p, "DefaultInboundAction")});
  }
  for (const nlohmann::json& b : json_list(value, "bindings"))
    facts.bindings.push_back(
        {json_field_text(b, "ComponentID"), json_field_text(b, "DisplayName")});
  for (const nlohmann::json& s : json_list(value, "services"))
    facts.services.push_back({json_field_text(s, "Name"), json_field_text(s, "DisplayName")});
  for (const nlohmann::json& r : json_list(value, "receive_buffers")) {
    AdvancedProperty property{json_field_text(r, "RegistryKeyword"),
                              json_member(r, "RegistryValue"),
                              json_member(r, "NumericParameterMaxValue")};
    // An entry without a keyword is taken as the standard receive-buffer property, so that a raise
    // command built from it still has a keyword to name.
    if (property.registry_keyword.empty()) property.registry_keyword = "*ReceiveBuffers";
    facts.receive_buffers.push_back(std::move(property));
  }
  return facts;
}

std::optional<AdapterFacts> doctor_facts(gige::Ipv4 local) {
  const char* named = std::getenv("VELMOR_DOCTOR_FACTS");
  // A value that is not valid UTF-8 is treated like an unset variable. Once a file is chosen,
  // failing to read or parse it gives none and does not fall back to PowerShell.
  if (named == nullptr || !utf8_valid(named)) return gather_adapter_facts(local);
  const Result<std::string> text = read_file(utf8_path(named));
  if (!text.ok()) return std::nullopt;
  return facts_of_text(*text);
}

// Each @(...) keeps a list even when a query finds nothing or one item. The "$(...)" wrappers turn
// enumeration values into their names, which firewall_profile compares; ConvertTo-Json would
// otherwise write them as numbers.
std::string gathering_script(gige::Ipv4 local) {
  std::vector<std::string> quoted;
  // The keywords become a literal PowerShell list,
  // '*ReceiveBuffers','PendingReceives','ReceiveBufferLen'. The script tests it with -contains,
  // which compares for equality, so the leading star is a plain character and not a wildcard.
  for (std::string_view keyword : receive_buffer_keywords)
    quoted.push_back("'" + std::string(keyword) + "'");
  const std::string keywords = join_texts(quoted, ",");
  // Depth 4 in the last script line lets the arrays inside receive_buffers stay arrays; the
  // default depth of 2 would flatten them to text. The array size must follow the number of script
  // lines.
  const std::array<std::string, 9> lines = {
      "$ErrorActionPreference = 'SilentlyContinue'",
      "$a = Get-NetIPAddress -IPAddress '" + gige::ipv4_text(local) + "' | Select-Object -First 1",
      "$alias = $a.InterfaceAlias",
      "$category = \"$((Get-NetConnectionProfile -InterfaceAlias $alias).NetworkCategory)\"",
      "$profiles = @(Get-NetFirewallProfile -PolicyStore ActiveStore | ForEach-Object { "
      "[pscustomobject]@{ Name = \"$($_.Name)\"; Enabled = \"$($_.Enabled)\"; "
      "DefaultInboundAction = \"$($_.DefaultInboundAction)\" } })",
      "$bindings = @(Get-NetAdapterBinding -Name $alias | Where-Object Enabled | Select-Object "
      "ComponentID, DisplayName)",
      "$services = @(Get-Service | Where-Object { $_.Status -eq 'Running' } | Select-Object Name, "
      "DisplayName)",
      "$rb = @(Get-NetAdapterAdvancedProperty -Name $alias | Where-Object { " + keywords +
          " -contains $_.RegistryKeyword } | Select-Object RegistryKeyword, RegistryValue, "
          "NumericParameterMaxValue)",
      "[pscustomobject]@{ alias = $alias; category = $category; profiles = $profiles; bindings = "
      "$bindings; services = $services; receive_buffers = $rb } | ConvertTo-Json -Depth 4 "
      "-Compress"};
  return join_texts(lines, "\n");
}

std::optional<AdapterFacts> gather_adapter_facts(gige::Ipv4 local) {
  const Result<std::string> output = powershell_runner().capture(
      {"-NoProfile", "-NonInteractive", "-Command", gathering_script(local)});
  if (!output.ok()) return std::nullopt;
  // Bytes that are not UTF-8 are replaced first, since the JSON parser rejects a text that
  // contains them.
  std::optional<AdapterFacts> facts = facts_of_text(trim_ascii_space(utf8_lossy(*output)));
  if (!facts) return std::nullopt;
  // The script lists every running service, so the filter here is what narrows them. The space
  // between the two names stops a keyword from matching across their boundary.
  std::erase_if(facts->services, [](const RunningService& s) {
    return !is_vision_software(s.name + " " + s.display_name);
  });
  return facts;
}

// Keywords are matched as substrings of the lowered text, so new ones must be written in lower
// case or they can never match.
bool is_vision_software(std::string_view text) {
  static constexpr std::string_view keywords[] = {
      "gige",      "gev",   "sapera", "dalsa",    "teledyne", "matrox",  "mtx",
      "pleora",    "ebus",  "pylon",  "basler",   "jai ",     "euresys", "cognex",
      "spinnaker", "vimba", "baumer", "hikrobot", "daheng",   "lucid"};
  // The added space lets "jai " match at the very end of the text: "JAI" becomes "jai " and
  // matches, while "jail" does not.
  const std::string lowered = ascii_lower(text) + " ";
  return std::any_of(std::begin(keywords), std::end(keywords), [&](std::string_view keyword) {
    return lowered.find(keyword) != std::string::npos;
  });
}

std::vector<AdapterBinding> vision_drivers(const AdapterFacts& facts) {
  std::vector<AdapterBinding> found;
  for (const AdapterBinding& binding : facts.bindings)
    if (is_vision_software(binding.component_id + " " + binding.display_name))
      found.push_back(binding);
  return found;
}

// Settings that are already at their maximum are returned too; a caller tells them apart with
// low(). For example, ["512"] with a maximum of "4096" gives 512 of 4096, which is low.
std::vector<ReceiveBufferSetting> receive_buffer_settings(
    const std::optional<AdapterFacts>& facts) {
  std::vector<ReceiveBufferSetting> settings;
  if (!facts) return settings;
  for (const AdvancedProperty& property : facts->receive_buffers) {
    const auto value = json_count(property.registry_value);
    const auto max = json_count(property.max_value);
    // Without both numbers there is nothing to compare or raise to, so the property is left out.
    if (!value || !max) continue;
    settings.push_back(
        {property.registry_keyword == "PendingReceives" ? "receive URBs" : "receive buffers",
         *value, *max, property.registry_keyword});
  }
  return settings;
}

// An empty or unknown category counts as Public. The category "DomainAuthenticated" has to be
// translated, because the matching firewall profile is called "Domain".
FirewallVerdict firewall_profile(const AdapterFacts& facts) {
  FirewallVerdict verdict{"Public", false};
  if (facts.category == "Private") verdict.name = "Private";
  if (facts.category == "DomainAuthenticated") verdict.name = "Domain";
  const auto profile =
      std::find_if(facts.profiles.begin(), facts.profiles.end(),
                   [&](const FirewallProfile& p) { return p.name == verdict.name; });
  // Lowering the text accepts both PowerShell's "True" and a JSON true, which json_field_text
  // renders as "true". A profile that is not in the list gives false.
  verdict.blocks = profile != facts.profiles.end() && ascii_lower(profile->enabled) == "true" &&
                   ascii_lower(profile->default_inbound_action) == "block";
  return verdict;
}

// Returns only the inner text, so the caller supplies the outer quotes: Bob's becomes Bob''s.
std::string powershell_quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string binding_disable_command(std::string_view alias, const AdapterBinding& binding) {
  return "Disable-NetAdapterBinding -Name '" + powershell_quoted(alias) + "' -ComponentID '" +
         powershell_quoted(binding.component_id) + "'";
}

// Two steps are joined: the stop acts on the running service, and the Manual start type keeps it
// from starting automatically at the next boot.
std::string service_stop_command(const RunningService& service) {
  const std::string name = powershell_quoted(service.name);
  return "Stop-Service -Name '" + name + "' -Force; Set-Service -Name '" + name +
         "' -StartupType Manual";
}

// The target is the driver's own reported maximum. It needs no quoting because it is printed from
// an unsigned integer.
std::string receive_buffer_raise_command(std::string_view alias,
                                         const ReceiveBufferSetting& setting) {
  return "Set-NetAdapterAdvancedProperty -Name '" + powershell_quoted(alias) +
         "' -RegistryKeyword '" + powershell_quoted(setting.keyword) + "' -RegistryValue " +
         std::to_string(setting.max);
}

// Works on the settings as given and does not test low() itself, so the caller passes only those
// to raise. An empty span gives "".
std::string receive_buffer_fix(std::string_view alias,
                               std::span<const ReceiveBufferSetting> low_settings) {
  std::vector<std::string> commands;
  for (const ReceiveBufferSetting& setting : low_settings)
    commands.push_back(receive_buffer_raise_command(alias, setting));
  return join_texts(commands, "; ");
}

std::string firewall_rule_command(std::string_view camera_network, std::string_view program) {
  const std::string network = powershell_quoted(camera_network);
  return "New-NetFirewallRule -DisplayName 'Velmor GigE Vision stream (" + network +
         ")' -Direction Inbound -Action Allow -Protocol UDP -RemoteAddress '" + network +
         "' -Program '" + powershell_quoted(program) + "'";
}

// The same prefix feeds the mask and the printed suffix, so the two agree. With prefix 26, a last
// octet of 130 is masked to 128.
std::string camera_network(gige::Ipv4 local, std::optional<unsigned> prefix_length) {
  const unsigned prefix = prefix_length.value_or(24);
  const gige::Ipv4 network(local.value & gige::mask_of_prefix(prefix).value);
  return gige::ipv4_text(network) + "/" + std::to_string(prefix);
}

// On Linux this link points to the running executable. The error-code form reports a failure
// without throwing.
std::string this_program_path() {
  std::error_code failed;
  const std::filesystem::path path = os::read_symlink("/proc/self/exe", failed);
  return failed ? std::string() : path_utf8(path);
}

}  // namespace velmor::cli
