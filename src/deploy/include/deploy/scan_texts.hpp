// The records `target scan` and `target networks` give out, and the small readings they share:
// which paired machine showed which certificate, the range a scan is asked to search, and the
// hosts that are this computer itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_info.hpp"
#include "base/result.hpp"
#include "toml/value.hpp"

namespace velmor {

// One network of this computer.
struct NetworkRecord {
  std::string address;           // this computer's address on it
  std::string name;              // the network card's name
  std::string range;             // "{network address}/{prefix length}"
  std::optional<bool> wireless;  // none when the card's kind is unknown
};

// One object per network, keys in byte order.
nlohmann::json network_json(std::span<const NetworkRecord> networks);

// An agent build this desk carries for another machine.
struct CarriedBuild {
  std::string arch;
  std::string os;
};

// This desk, as a scan describes it.
struct ScanDesk {
  std::string arch;
  std::vector<CarriedBuild> builds;
  std::string os;
};

// An agent that answered.
struct FoundAgent {
  std::string address;
  std::optional<std::string> agent;  // its name
  std::vector<std::string> also_at;  // the other addresses it answered at
  std::optional<BuildInfo> build;
  std::string certificate;  // the fingerprint it showed
  std::optional<std::string> engine;
  std::string interface;              // the network card it was found through
  std::optional<std::string> paired;  // the name this desk has it paired as
};

// A network the scan searched.
struct SearchedNetwork {
  std::uint64_t addresses = 0;  // how many addresses were tried
  std::string interface;
  std::optional<std::uint32_t> narrowed_from;  // the prefix length before it was narrowed
  std::optional<std::string> own;              // this computer's address on it
  std::string range;
};

// A host that answered on the SSH port.
struct SshHost {
  std::string address;
  std::vector<std::string> also_at;
  std::string banner;                   // the server's identification line
  std::optional<std::string> host_key;  // the fingerprint it showed
  std::string interface;
  std::optional<std::string> os;
};

struct ScanDocument {
  ScanDesk desk;
  std::vector<FoundAgent> found;
  std::vector<SearchedNetwork> searched;
  std::vector<SshHost> ssh;
};

// The scan as one JSON object, keys in byte order at every depth; absent texts are null.
nlohmann::json scan_json(const ScanDocument& scan);

// (target name, pinned certificate) of every entry of targets.toml whose folder holds an
// agent.toml with a text `certificate`; every other entry is skipped without a word.
std::vector<std::pair<std::string, std::string>> paired_certificates(const toml::Table& targets);

// A range named on the command line.
struct NamedScanRange {
  std::uint32_t network = 0;  // the address masked to the prefix length, first octet highest
  std::uint32_t prefix = 32;
  std::string range;  // "{network}/{prefix}"
};

// The smallest prefix length a scan searches: a /22 is 1024 addresses.
inline constexpr std::uint32_t kWidestScanPrefix = 22;

// "192.168.1.77/24" as the range 192.168.1.0/24, a lone address as its /32; a usage error for
// anything that is not an IPv4 address with an optional prefix length of 0 to 32, and for a
// range wider than a /22.
Result<NamedScanRange> parse_scan_range(std::string_view argument);

// Whether the address, read as an IP address and written again, is one of `own`. Text that is no
// address is never one.
bool is_own_address(std::string_view address, std::span<const std::string> own);

// The hosts whose address is not one of `own`, in their order.
template <typename Host>
std::vector<Host> drop_own_addresses(std::vector<Host> hosts, std::span<const std::string> own) {
  std::erase_if(hosts, [&](const Host& host) { return is_own_address(host.address, own); });
  return hosts;
}

}  // namespace velmor
