// The one interface every PLC link implements, the record of one link of the links file with the
// readers of its settings, and the planned points of one side of the handshake.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"
#include "toml/value.hpp"

namespace velmor::comms {

// One point the peer offers by name, with its field type's text.
struct PointListing {
  std::string name;
  std::string type_text;

  friend bool operator==(const PointListing&, const PointListing&) = default;
};

// A connection to the line by named points. A link is created open and owned by one holder;
// destroying it closes the connection. Every operation may block on the network and none
// retries on its own; failures carry context, and callers add "reading '{}'" or "writing '{}'".
class Link {
 public:
  virtual ~Link() = default;

  // The value at the point, of the kind the type names (a verdict as an Int).
  virtual Result<LinkValue> read(std::string_view address, FieldType type) = 0;
  virtual Status write(std::string_view address, const LinkValue& value) = 0;
  // Nothing when the point exists and carries that type, else a failure saying why.
  virtual Status check(std::string_view address, FieldType type) = 0;
  // One line of text naming the peer.
  virtual std::string describe() const = 0;
  // The points the peer offers by name; a failure where the protocol has no names.
  virtual Result<std::vector<PointListing>> list_points() = 0;
  virtual Result<FieldType> point_type(std::string_view address) = 0;
};

// The field type an OPC UA or Logix point maps to, or the failure naming the native type that no
// field type carries.
Result<FieldType> opcua_field_type(std::optional<FieldType> mapped, std::string_view opcua_type,
                                   std::string_view name);
Result<FieldType> logix_field_type(std::optional<FieldType> mapped, std::string_view logix_type,
                                   std::string_view name);

// How a link addresses its data, from its protocol word alone.
enum class LinkKind { NamedPoints = 0, Registers = 1, Telegram = 2 };

// One `[[link]]` entry of the links file: its name, its protocol word, and every other key as
// written, read only by the protocol's readers.
struct LinkProfile {
  std::string name;
  std::string protocol;
  toml::Table settings;

  // Registers for the Modbus words, Telegram for `tcp` and `serial`, named points for the rest.
  LinkKind kind() const;
  // The link's settings checked for its protocol, key by key, opening nothing.
  Status check() const;
};

// The key's whole number: a TOML integer, or a TOML string holding an optional sign and decimal
// digits (white space around them allowed); the default when the key is missing.
Result<std::int64_t> link_param_int(const LinkProfile& link, std::string_view key,
                                    std::int64_t fallback);
// The key's text when it is a TOML string; none when missing or of another kind.
std::optional<std::string> link_param_str(const LinkProfile& link, std::string_view key);

// The key's `timeout_ms`, 1 to 600000, 2000 when missing.
Result<std::chrono::milliseconds> link_timeout_ms(const LinkProfile& link);

// One field a node declares on a link.
struct LinkField {
  std::string name;
  FieldType type;
};

// What one node declares on a link: who declared it, where the request or answer lives, and its
// fields in the node's order.
struct Declaration {
  std::string declarer;
  std::string root;
  std::vector<LinkField> fields;
};

// One planned point of a handshake side: a handshake flag (Trigger, Busy, Done, ResultValid) or
// a field, with its address in the protocol's form.
struct LinkPoint {
  std::string name;
  std::string address;
  FieldType type;
  bool handshake = false;

  friend bool operator==(const LinkPoint&, const LinkPoint&) = default;
};

// The points of one side of the handshake under `root`, in the address form of `protocol`:
// telegram fields at "#1", "#2", ...; Modbus flags as bits of the root register and fields after
// it ("104:real"); named points as "root.name".
Result<std::vector<LinkPoint>> field_addresses(std::string_view protocol, std::string_view root,
                                               std::span<const std::string_view> flag_names,
                                               std::span<const LinkField> fields);

}  // namespace velmor::comms
