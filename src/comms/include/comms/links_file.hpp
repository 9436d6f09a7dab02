// The links file: its `[[link]]` entries read into the table of links by name, and each
// protocol's settings readers, which both the check of a link and its constructor use, so that a
// link that passes its check opens with the values that were checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "comms/tcp.hpp"
#include "toml/value.hpp"

namespace velmor::comms {

// The links by name, in byte order of their names.
using LinkTable = std::map<std::string, LinkProfile>;

// This machine's links as a run reads them once from its links file, handed to every node the
// run binds.
struct MachineLinks {
  LinkTable table;
};

// The table of links from the value of the file's top-level key `link`. Only the shape of each
// entry is checked; settings are checked by `LinkProfile::check` and when a link opens.
Result<LinkTable> read_links(const toml::Value& links);

// The protocol words, in the order messages list them.
std::span<const std::string_view> protocol_words();
// "link '{}' speaks '{}', which this build does not. It speaks: ..."
Error unknown_protocol_error(const LinkProfile& link);

// A telegram link's settings: the framing, `timeout_ms`, then the TCP role or the serial line.
Status check_telegram_params(const LinkProfile& link);

// The server address of an OPC UA link's `endpoint`, with ":4840" added when it names no port.
Result<std::string> parse_opcua_endpoint(const LinkProfile& link);

// An EtherNet/IP link's settings: the controller's host and port, and its slot (none: no hop
// through a rack).
struct EipSettings {
  std::chrono::milliseconds timeout{2000};
  TcpEndpoint address;
  std::optional<std::uint8_t> slot;
};
Result<EipSettings> eip_settings(const LinkProfile& link);

// An ADS link's settings, read as one typed record; both Net IDs parsed.
struct AdsSettings {
  std::string host;
  std::uint16_t tcp_port = 48898;
  AmsNetId net_id;
  std::uint16_t ams_port = 851;
  AmsNetId source_net_id;
  std::uint16_t source_port = 0;
  std::uint64_t timeout_ms = 2000;
};
Result<AdsSettings> read_ads_settings(const LinkProfile& link);

}  // namespace velmor::comms
