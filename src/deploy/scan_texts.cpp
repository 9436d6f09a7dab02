/*
 * Turns scan results into JSON and reads the text a user names a scan range with. `scan_json`
 * builds the whole document from one writer per item type, while `network_json` writes a list of
 * networks on its own. Absent optional values are written as null, so an object has the same keys
 * whatever was found. `paired_certificates` gathers certificates from the recorded targets, and
 * `parse_scan_range` checks an argument and reduces it to a network and prefix.
 */
#include "deploy/scan_texts.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/path_text.hpp"
#include "deploy/target_records.hpp"
#include "net/address.hpp"

namespace velmor {

namespace {

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  // Both branches are made JSON values because the conditional operator needs one common type.
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json texts(const std::vector<std::string>& items) {
  return nlohmann::json(items);
}

nlohmann::json desk_json(const ScanDesk& desk) {
  nlohmann::json builds = nlohmann::json::array();
  for (const CarriedBuild& build : desk.builds) {
    builds.push_back({{"arch", build.arch}, {"os", build.os}});
  }
  return {{"arch", desk.arch}, {"builds", std::move(builds)}, {"os", desk.os}};
}

nlohmann::json agent_json(const FoundAgent& found) {
  // `build_info_to_json` gives text, so it is parsed again to nest as a value; stored directly it
  // would become one quoted string.
  return {{"address", found.address},
          {"agent", text_or_null(found.agent)},
          {"also_at", texts(found.also_at)},
          {"build", found.build ? nlohmann::json::parse(build_info_to_json(*found.build))
                                : nlohmann::json(nullptr)},
          {"certificate", found.certificate},
          {"engine", text_or_null(found.engine)},
          {"interface", found.interface},
          {"paired", text_or_null(found.paired)}};
}

nlohmann::json searched_json(const SearchedNetwork& searched) {
  return {{"addresses", searched.addresses},
          {"interface", searched.interface},
          {"narrowed_from", searched.narrowed_from ? nlohmann::json(*searched.narrowed_from)
                                                   : nlohmann::json(nullptr)},
          {"own", text_or_null(searched.own)},
          {"range", searched.range}};
}

nlohmann::json ssh_json(const SshHost& host) {
  return {{"address", host.address},     {"also_at", texts(host.also_at)},
          {"banner", host.banner},       {"host_key", text_or_null(host.host_key)},
          {"interface", host.interface}, {"os", text_or_null(host.os)}};
}

template <typename Item, typename Write>
nlohmann::json array_of(const std::vector<Item>& items, Write write) {
  // Starting from an explicit array makes an empty list come out as `[]`; a default JSON value
  // would be `null`.
  nlohmann::json array = nlohmann::json::array();
  for (const Item& item : items) array.push_back(write(item));
  return array;
}

// A prefix length of 0 to 32, digits after an optional '+'.
std::optional<std::uint32_t> prefix_length(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked at each digit, so a long run of digits stops before `value` can overflow. `33` ends
    // here, while `+24` and `024` both give 24.
    if (value > 32) return std::nullopt;
  }
  return value;
}

std::string dotted(std::uint32_t address) {
  // Takes the highest byte first: 0xC0A8000B becomes 192.168.0.11.
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff,
                     address & 0xff);
}

}  // namespace

nlohmann::json network_json(std::span<const NetworkRecord> networks) {
  nlohmann::json records = nlohmann::json::array();
  for (const NetworkRecord& network : networks) {
    records.push_back({{"address", network.address},
                       {"name", network.name},
                       {"range", network.range},
                       {"wireless", network.wireless ? nlohmann::json(*network.wireless)
                                                     : nlohmann::json(nullptr)}});
  }
  return records;
}

nlohmann::json scan_json(const ScanDocument& scan) {
  return {{"desk", desk_json(scan.desk)},
          {"found", array_of(scan.found, agent_json)},
          {"searched", array_of(scan.searched, searched_json)},
          {"ssh", array_of(scan.ssh, ssh_json)}};
}

std::vector<std::pair<std::string, std::string>> paired_certificates(const toml::Table& targets) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Targets whose entry is not text, whose folder has no readable agent record, or whose record
  // lacks a certificate are left out without an error, so one bad folder does not stop the rest.
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const toml::Value& folder = targets.value(i);
    if (!folder.is_string()) continue;
    Result<std::optional<toml::Table>> agent = read_agent_toml(utf8_path(folder.as_string()));
    if (!agent.ok() || !*agent) continue;
    if (std::optional<std::string> certificate = (*agent)->find_text("certificate")) {
      pairs.emplace_back(targets.key(i), std::move(*certificate));
    }
  }
  return pairs;
}

Result<NamedScanRange> parse_scan_range(std::string_view argument) {
  const std::size_t slash = argument.find('/');
  // Without a slash, `substr(0, npos)` takes the whole argument and the prefix stays at 32, a
  // single address.
  const std::optional<net::SocketAddress> address =
      net::parse_ip_address(argument.substr(0, slash), 0);
  const std::optional<std::uint32_t> ipv4 = address ? address->ipv4() : std::nullopt;
  if (!ipv4) {
    return Error(fmt::format("`{}` is not an address or range. For example 192.168.0.11 or "
                             "192.168.0.0/24",
                             argument),
                 ErrorKind::Usage);
  }
  std::uint32_t prefix = 32;
  if (slash != std::string_view::npos) {
    const std::optional<std::uint32_t> length = prefix_length(argument.substr(slash + 1));
    if (!length) {
      return Error(fmt::format("`{}` has no prefix length from 0 to 32 after the /", argument),
                   ErrorKind::Usage);
    }
    prefix = *length;
  }
  // The count in the message is shifted in 64 bits because a /0 is 4294967296 addresses, one more
  // than the largest 32-bit value.
  if (prefix < kWidestScanPrefix) {
    return Error(
        fmt::format("`{}` is {} addresses, more than a scan tries. Name a /{} or narrower.",
                    argument, std::uint64_t{1} << (32 - prefix), kWidestScanPrefix),
        ErrorKind::Usage);
  }
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  const std::uint32_t network = *ipv4 & mask;
  return NamedScanRange{network, prefix, fmt::format("{}/{}", dotted(network), prefix)};
}

// Compares by the spelling `host_text` gives, so `own` must hold addresses in that same form; text
// that does not parse matches none.
bool is_own_address(std::string_view address, std::span<const std::string> own) {
  const std::optional<net::SocketAddress> read = net::parse_ip_address(address, 0);
  if (!read) return false;
  const std::string written = read->host_text();
  return std::find(own.begin(), own.end(), written) != own.end();
}

}  // namespace velmor
