// OPC UA Binary: the values the client and the simulated server read and write (node ids,
// variants, data values), the reader of a message body with its message for a short answer, the
// encoders that append to a body, and the text form of node ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace velmor::opcua {

// A message body being built, or bytes on the wire: one byte per char.
using Buffer = std::string;

// The longest array (and list of array dimensions) a message may announce.
inline constexpr std::int64_t kMaxArrayLength = 1'000'000;

// A node id: a namespace and an identifier that is a number, a text, a Guid (16 bytes in wire
// order) or opaque bytes. The identifier is never null.
struct NodeId {
  enum class Kind { Numeric, String, Guid, Opaque };

  std::uint16_t ns = 0;
  Kind kind = Kind::Numeric;
  std::uint32_t number = 0;
  std::string bytes;  // the text of a String id, the 16 bytes of a Guid, the opaque bytes

  static NodeId numeric(std::uint16_t ns, std::uint32_t number) {
    return NodeId{ns, Kind::Numeric, number, {}};
  }
  static NodeId string(std::uint16_t ns, std::string text) {
    return NodeId{ns, Kind::String, 0, std::move(text)};
  }
  bool is_null() const { return ns == 0 && kind == Kind::Numeric && number == 0; }
  bool is_numeric(std::uint16_t in_ns, std::uint32_t id) const {
    return kind == Kind::Numeric && ns == in_ns && number == id;
  }

  friend bool operator==(const NodeId&, const NodeId&) = default;
};

struct Variant;

// The elements of an array value, in order.
struct VariantArray {
  std::vector<Variant> items;
  friend bool operator==(const VariantArray&, const VariantArray&);
};

// A built-in type this program does not decode (DateTime, Guid, ByteString as values, ids above
// 17, arrays of two or more dimensions): only its type id is kept.
struct OtherType {
  std::uint8_t id = 0;
  friend bool operator==(const OtherType&, const OtherType&) = default;
};

// One OPC UA value. The kinds are in their declared order; a null String stays distinct from an
// empty one.
struct Variant {
  enum class Kind {
    Empty,
    Boolean,
    SByte,
    Byte,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    String,
    NodeId,
    Other,
    Array
  };
  using Data =
      std::variant<std::monostate, bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t,
                   std::int32_t, std::uint32_t, std::int64_t, std::uint64_t, float, double,
                   std::optional<std::string>, NodeId, OtherType, VariantArray>;
  Data data;

  Kind kind() const { return static_cast<Kind>(data.index()); }
  bool is_array() const { return kind() == Kind::Array; }
  const std::vector<Variant>& items() const { return std::get<VariantArray>(data).items; }

  template <typename T>
  static Variant of(T value) {
    return Variant{Data(std::in_place_type<T>, std::move(value))};
  }
  static Variant string(std::optional<std::string> text) {
    return Variant{Data(std::in_place_index<12>, std::move(text))};
  }
  static Variant array(std::vector<Variant> items) {
    return Variant{Data(VariantArray{std::move(items)})};
  }
  static Variant other(std::uint8_t id) { return Variant{Data(OtherType{id})}; }

  friend bool operator==(const Variant& a, const Variant& b) { return a.data == b.data; }
};

inline bool operator==(const VariantArray& a, const VariantArray& b) {
  return a.items == b.items;
}

// The name of a value's type: "Int32", "built-in type 13", "Int16[3]", "an empty array".
struct OpcuaType {
  static std::string name(const Variant& value);
};

// The OPC UA built-in type id of a value, as a DataType read answers it: 1 to 12 for Boolean to
// String, an array's first non-array element's id, 24 (BaseDataType) for everything else.
std::uint32_t builtin_type_id(const Variant& value);

// A decoded DataValue: the value when it carries one, and its status (0 when it carries none).
struct DataValue {
  std::optional<Variant> value;
  std::uint32_t status = 0;
};

// A message body and a read position that only moves forward. Every read checks that its bytes
// lie before the end and otherwise fails with the number of bytes missing.
class OpcuaReader {
 public:
  explicit OpcuaReader(std::string_view body) : body_(body) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return body_.size() - pos_; }
  std::string_view rest() const { return body_.substr(pos_); }
  // The next `n` bytes, or the failure naming how many are missing.
  Result<std::string_view> take(std::size_t n);

 private:
  std::string_view body_;
  std::size_t pos_ = 0;
};

// The failure of a read that needs `missing` more bytes than the message has.
Error message_ends_early(std::size_t missing);

// Encoders.
void put_u8(Buffer& out, std::uint8_t value);
void put_u16(Buffer& out, std::uint16_t value);
void put_u32(Buffer& out, std::uint32_t value);
void put_u64(Buffer& out, std::uint64_t value);
void put_f64(Buffer& out, double value);
// A String or ByteString; none writes the null value (length -1).
void put_string(Buffer& out, std::optional<std::string_view> bytes);
void put_localized_text(Buffer& out, std::string_view text);
void encode_node_id(Buffer& out, const NodeId& id);
void encode_variant(Buffer& out, const Variant& value);
void encode_variant_body(Buffer& out, const Variant& value);
// The current time in 100-ns ticks since 1601-01-01 UTC (a clock before 1970 gives 1970).
std::int64_t now_datetime();
void put_now_datetime(Buffer& out);

// Readers.
Result<std::uint8_t> read_u8(OpcuaReader& reader);
Result<bool> read_bool(OpcuaReader& reader);
Result<std::uint16_t> read_u16(OpcuaReader& reader);
Result<std::uint32_t> read_u32(OpcuaReader& reader);
Result<std::int64_t> read_i64(OpcuaReader& reader);
Result<std::optional<std::string>> read_byte_string(OpcuaReader& reader);
// A String, every invalid UTF-8 sequence replaced by U+FFFD; null stays null.
Result<std::optional<std::string>> read_string(OpcuaReader& reader);
// An array's element count: 0 for zero or negative counts, a failure above 1,000,000.
Result<std::size_t> read_array_length(OpcuaReader& reader);
Result<NodeId> decode_node_id(OpcuaReader& reader, std::uint8_t encoding);
Result<NodeId> read_node_id(OpcuaReader& reader);
Result<NodeId> read_expanded_node_id(OpcuaReader& reader);
Result<Variant> decode_builtin_value(OpcuaReader& reader, std::uint8_t type_id);
Result<Variant> read_variant(OpcuaReader& reader);
Result<DataValue> read_data_value(OpcuaReader& reader);
Result<std::optional<std::string>> read_localized_text(OpcuaReader& reader);
Result<std::pair<std::uint16_t, std::optional<std::string>>> read_qualified_name(
    OpcuaReader& reader);
struct ExtensionObject {
  NodeId type;
  std::optional<std::string> body;
};
Result<ExtensionObject> read_extension_object(OpcuaReader& reader);
Status skip_diagnostic_info(OpcuaReader& reader);
Result<std::vector<std::optional<std::string>>> read_string_array(OpcuaReader& reader);

// Text forms: "ns=4;s=GVL_Vision.stRequest", "i=85", "ns=2;g=<32 hex>", "b=<hex>".
Result<NodeId> parse_node_id(std::string_view text);
std::string format_node_id(const NodeId& id);

}  // namespace velmor::opcua
