// One EtherNet/IP session with a Logix controller: unconnected CIP messages, routed to a rack
// slot when one is set, and the Logix tag services on top of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms_enip/encapsulation.hpp"
#include "comms_enip/logix_value.hpp"
#include "comms_enip/wire.hpp"

namespace velmor::enip {

// One tag of the controller's listing.
struct SymbolEntry {
  std::uint32_t instance = 0;
  std::string name;
  std::uint16_t type = 0;

  friend bool operator==(const SymbolEntry&, const SymbolEntry&) = default;
};

// The listing stops once it holds more than this many entries.
inline constexpr std::size_t kListingCap = 20000;

// An open session. It carries one request at a time; a time-out or a broken stream closes it,
// because a late reply would otherwise be taken as the answer to the next request (unconnected
// replies carry nothing to match them by), and every later request then fails at once. Dropping
// it unregisters the session.
class EipConnection {
 public:
  // Opens the session on a connected stream whose receive time-out is already set: ListIdentity
  // for the product name, then RegisterSession. `address` is the "host:port" it was dialled at.
  static Result<EipConnection> start(std::string address, Socket stream,
                                     std::optional<std::uint8_t> slot);

  EipConnection(EipConnection&&) = default;
  EipConnection& operator=(EipConnection&&) = default;
  ~EipConnection();

  const std::string& address() const { return address_; }
  // The controller's product name, empty when its identity could not be read.
  const std::string& product_name() const { return product_name_; }
  std::uint32_t session() const { return session_; }
  bool is_closed() const { return !stream_.is_open(); }

  // One request and its reply, with any general status returned as it is.
  Result<CipReply> send_cip(std::string_view message);
  // The reply data, a non-zero general status being the failure.
  Result<std::string> request(std::string_view message);

  // Read Tag of one element, or of `count` elements from the element `path` names.
  Result<LogixValue> read_tag(std::string_view name);
  Result<std::vector<LogixValue>> read_elements(std::string_view path, std::uint16_t count);
  // Write Tag of one value, or of numbers from the element `path` names (none: nothing is sent).
  Status write_tag(std::string_view name, const LogixValue& value);
  Status write_elements(std::string_view path, const std::vector<LogixValue>& values);
  // Every tag of the controller by Get Instance Attribute List on the Symbol class.
  Result<std::vector<SymbolEntry>> list_tags();

 private:
  EipConnection(std::string address, Socket stream, std::optional<std::uint8_t> slot)
      : address_(std::move(address)), stream_(std::move(stream)), slot_(slot) {}

  // Writes one packet and reads one back; an I/O failure closes the connection.
  Result<EncapPacket> exchange(std::uint16_t command, std::string_view data);
  Error closed_after(Error error);

  std::string address_;
  std::string product_name_;
  Socket stream_;
  std::uint32_t session_ = 0;
  bool registered_ = false;
  std::optional<std::uint8_t> slot_;
  std::string closed_because_;
};

}  // namespace velmor::enip
