/*
 * Encodes and decodes OPC UA's binary form: little-endian numbers, length-prefixed strings, node
 * ids, variants and the structures built from them. Writers append to a buffer and cannot fail,
 * whereas readers draw their bytes through one bounds-checked cursor and return an error when the
 * message runs out. Structures are read field by field in wire order, so even unwanted fields must
 * be consumed to leave the cursor at the next one. The end of the code handles node ids as people
 * write them and type names for messages.
 */
#include "comms_opcua/encoding.hpp"

#include <bit>
#include <chrono>
#include <cstring>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::opcua {

namespace {

// The 100-nanosecond ticks from 1601, where OPC UA's DateTime starts, to 1970, where the system
// clock does.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

template <typename T>
void put_le(Buffer& out, T value) {
  using U = std::make_unsigned_t<T>;
  // Works on the unsigned form so that shifting a negative number brings in zeros; the Int16 -2 is
  // written FE FF.
  auto bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out.push_back(static_cast<char>(bits & 0xFFU));
    if constexpr (sizeof(T) > 1) bits = static_cast<U>(bits >> 8U);
  }
}

template <typename T>
Result<T> read_le(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::string_view bytes, reader.take(sizeof(T)));
  std::make_unsigned_t<T> bits = 0;
  // Goes from the last byte to the first, so the bytes 34 12 build 0x12 and then 0x1234. The final
  // cast restores the sign for signed types.
  for (std::size_t i = sizeof(T); i-- > 0;) {
    bits = static_cast<std::make_unsigned_t<T>>((static_cast<std::uint64_t>(bits) << 8U) |
                                                static_cast<std::uint8_t>(bytes[i]));
  }
  return static_cast<T>(bits);
}

// The id a value's encoding byte carries: its own type id, or for an array its first element's
// (looking through nested arrays), 0 when there is none.
std::uint8_t encoding_type_id(const Variant& value) {
  const Variant* v = &value;
  while (v->is_array()) {
    if (v->items().empty()) return 0;
    v = &v->items().front();
  }
  // Kinds up to String have the same numbers as their OPC UA type ids, so the default can cast.
  // NodeId needs its own case because its id, 17, is not its kind number, and Other carries the id
  // it was read with.
  switch (v->kind()) {
    case Variant::Kind::Empty:
      return 0;
    case Variant::Kind::NodeId:
      return 17;
    case Variant::Kind::Other:
      return std::get<OtherType>(v->data).id;
    default:
      return static_cast<std::uint8_t>(v->kind());
  }
}

std::string hex_bytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without this cast a byte above 0x7F could be negative where char is signed, and would index
    // outside the digits.
    const auto b = static_cast<std::uint8_t>(c);
    out.push_back(kDigits[b >> 4U]);
    out.push_back(kDigits[b & 0xFU]);
  }
  return out;
}

// An unsigned decimal with an optional leading "+", worded as the integer parser words its
// failures.
template <typename T>
Result<T> parse_unsigned(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // An empty text and a lone "+" are told apart: the first is reported as empty, the second as an
  // invalid digit.
  if (text.empty()) return Error("cannot parse integer from empty string");
  if (digits.empty()) return Error("invalid digit found in string");
  std::uint64_t value = 0;
  bool too_large = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return Error("invalid digit found in string");
    // Once the number is too large the sum stops growing, which prevents overflow, but the scan
    // goes on. So "99999x" for a 16-bit type is reported as an invalid digit, not as too large.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      if (value > std::numeric_limits<T>::max()) too_large = true;
    }
  }
  if (too_large) return Error("number too large to fit in target type");
  return static_cast<T>(value);
}

}  // namespace

// The position stays within the body, so the subtraction cannot wrap, and a failed take does not
// move it. Taking 4 bytes at position 8 of a 10-byte body reports 2 missing. The result is a view
// into the body and must not outlive it.
Result<std::string_view> OpcuaReader::take(std::size_t n) {
  if (n > body_.size() - pos_) return message_ends_early(pos_ + n - body_.size());
  const std::string_view bytes = body_.substr(pos_, n);
  pos_ += n;
  return bytes;
}

Error message_ends_early(std::size_t missing) {
  return Error(
      "the message ends " + std::to_string(missing) + " bytes early; is this an OPC UA server?",
      ErrorKind::Hardware);
}

void put_u8(Buffer& out, std::uint8_t value) {
  out.push_back(static_cast<char>(value));
}
void put_u16(Buffer& out, std::uint16_t value) {
  put_le(out, value);
}
void put_u32(Buffer& out, std::uint32_t value) {
  put_le(out, value);
}
void put_u64(Buffer& out, std::uint64_t value) {
  put_le(out, value);
}
void put_f64(Buffer& out, double value) {
  put_le(out, std::bit_cast<std::uint64_t>(value));
}

// A null string is written as length -1 and no bytes, which differs from an empty one, written as
// length 0.
void put_string(Buffer& out, std::optional<std::string_view> bytes) {
  if (!bytes) {
    put_u32(out, 0xFFFFFFFFU);
    return;
  }
  put_u32(out, static_cast<std::uint32_t>(bytes->size()));
  out.append(*bytes);
}

// The mask 0x02 says that a text follows and no locale.
void put_localized_text(Buffer& out, std::string_view text) {
  put_u8(out, 0x02);
  put_string(out, text);
}

// Numeric ids take the shortest of three forms that fits: i=255 gives 00 FF, ns=2;i=1001 gives 01
// 02 E9 03, and larger numbers or namespaces take seven bytes.
void encode_node_id(Buffer& out, const NodeId& id) {
  switch (id.kind) {
    case NodeId::Kind::Numeric:
      if (id.ns == 0 && id.number <= 255) {
        put_u8(out, 0x00);
        put_u8(out, static_cast<std::uint8_t>(id.number));
      } else if (id.ns < 256 && id.number < 65536) {
        put_u8(out, 0x01);
        put_u8(out, static_cast<std::uint8_t>(id.ns));
        put_u16(out, static_cast<std::uint16_t>(id.number));
      } else {
        put_u8(out, 0x02);
        put_u16(out, id.ns);
        put_u32(out, id.number);
      }
      return;
    case NodeId::Kind::String:
      put_u8(out, 0x03);
      put_u16(out, id.ns);
      put_string(out, id.bytes);
      return;
    case NodeId::Kind::Guid: {
      put_u8(out, 0x04);
      put_u16(out, id.ns);
      std::string guid = id.bytes;
      // A Guid has no length on the wire, so it must fill exactly 16 bytes or the fields after it
      // would shift.
      guid.resize(16, '\0');
      out.append(guid);
      return;
    }
    case NodeId::Kind::Opaque:
      put_u8(out, 0x05);
      put_u16(out, id.ns);
      put_string(out, id.bytes);
      return;
  }
}

// An array sets bit 0x80 beside the type id of its first element, then writes the count and the
// bare values. The items must therefore share one type: the Int32s 1 and 2 give 86 02 00 00 00 01
// 00 00 00 02 00 00 00.
void encode_variant(Buffer& out, const Variant& value) {
  if (value.is_array()) {
    put_u8(out, static_cast<std::uint8_t>(0x80U | encoding_type_id(value)));
    put_u32(out, static_cast<std::uint32_t>(value.items().size()));
    for (const Variant& item : value.items()) encode_variant_body(out, item);
    return;
  }
  put_u8(out, encoding_type_id(value));
  encode_variant_body(out, value);
}

// Writes the value without its type byte, as array items need it; encode_variant puts that byte in
// front.
void encode_variant_body(Buffer& out, const Variant& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Must come before the integral test, because bool counts as integral but has no unsigned
        // counterpart for put_le.
        if constexpr (std::is_same_v<T, bool>) {
          put_u8(out, v ? 1 : 0);
        } else if constexpr (std::is_integral_v<T>) {
          put_le(out, v);
        } else if constexpr (std::is_same_v<T, float>) {
          put_le(out, std::bit_cast<std::uint32_t>(v));
        } else if constexpr (std::is_same_v<T, double>) {
          put_f64(out, v);
        } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
          // The optional is passed on as one so that a null string stays null and does not turn
          // into an empty one.
          put_string(out, v ? std::optional<std::string_view>(*v) : std::nullopt);
        } else if constexpr (std::is_same_v<T, NodeId>) {
          encode_node_id(out, v);
        }
        // Empty, Other and Array write nothing.
      },
      value.data);
}

std::int64_t now_datetime() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  // A clock set before 1970 gives the 1970 value instead of an earlier time.
  return ticks < 0 ? kUnixEpochTicks : kUnixEpochTicks + ticks;
}

void put_now_datetime(Buffer& out) {
  put_u64(out, static_cast<std::uint64_t>(now_datetime()));
}

Result<std::uint8_t> read_u8(OpcuaReader& reader) {
  return read_le<std::uint8_t>(reader);
}
Result<bool> read_bool(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::uint8_t b, read_u8(reader));
  return b != 0;
}
Result<std::uint16_t> read_u16(OpcuaReader& reader) {
  return read_le<std::uint16_t>(reader);
}
Result<std::uint32_t> read_u32(OpcuaReader& reader) {
  return read_le<std::uint32_t>(reader);
}
Result<std::int64_t> read_i64(OpcuaReader& reader) {
  return read_le<std::int64_t>(reader);
}

Result<std::optional<std::string>> read_byte_string(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::int32_t length, read_le<std::int32_t>(reader));
  // Any negative length means null. Otherwise take checks the length against the message before
  // anything is copied, so a false one fails without a large allocation.
  if (length < 0) return std::optional<std::string>();
  VELMOR_TRY_ASSIGN(const std::string_view bytes, reader.take(static_cast<std::size_t>(length)));
  return std::optional<std::string>(std::string(bytes));
}

Result<std::optional<std::string>> read_string(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(std::optional<std::string> bytes, read_byte_string(reader));
  // Text that is not UTF-8 is repaired rather than refused, so one bad name does not lose the
  // whole answer.
  if (bytes && !utf8_valid(*bytes)) *bytes = utf8_lossy(*bytes);
  return bytes;
}

// A null array, sent with a negative count, reads as empty. The upper limit stops callers from
// looping over a count that the message merely claims.
Result<std::size_t> read_array_length(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::int32_t count, read_le<std::int32_t>(reader));
  if (count > kMaxArrayLength) {
    return Error(
        "an array of " + std::to_string(count) + " elements; the message is not what it claims",
        ErrorKind::Hardware);
  }
  return count <= 0 ? std::size_t{0} : static_cast<std::size_t>(count);
}

// Expects the encoding byte without its flag bits. The numeric forms 0 to 2 set no kind and so
// rely on NodeId's default, and form 0 leaves the namespace at its default too.
Result<NodeId> decode_node_id(OpcuaReader& reader, std::uint8_t encoding) {
  NodeId id;
  switch (encoding) {
    case 0: {
      VELMOR_TRY_ASSIGN(const std::uint8_t n, read_u8(reader));
      id.number = n;
      return id;
    }
    case 1: {
      VELMOR_TRY_ASSIGN(const std::uint8_t ns, read_u8(reader));
      VELMOR_TRY_ASSIGN(const std::uint16_t n, read_u16(reader));
      id.ns = ns;
      id.number = n;
      return id;
    }
    case 2: {
      VELMOR_TRY_ASSIGN(id.ns, read_u16(reader));
      VELMOR_TRY_ASSIGN(id.number, read_u32(reader));
      return id;
    }
    case 3:
    case 5: {
      VELMOR_TRY_ASSIGN(id.ns, read_u16(reader));
      // Named ids are read as text and repaired if needed, while opaque ids keep their exact
      // bytes. A null in either becomes empty.
      VELMOR_TRY_ASSIGN(std::optional<std::string> bytes,
                        encoding == 3 ? read_string(reader) : read_byte_string(reader));
      id.kind = encoding == 3 ? NodeId::Kind::String : NodeId::Kind::Opaque;
      id.bytes = std::move(bytes).value_or("");
      return id;
    }
    case 4: {
      VELMOR_TRY_ASSIGN(id.ns, read_u16(reader));
      VELMOR_TRY_ASSIGN(const std::string_view guid, reader.take(16));
      id.kind = NodeId::Kind::Guid;
      id.bytes = std::string(guid);
      return id;
    }
    default:
      return Error(
          "a NodeId with encoding " + std::to_string(encoding) + ", which OPC UA does not have",
          ErrorKind::Hardware);
  }
}

Result<NodeId> read_node_id(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::uint8_t encoding, read_u8(reader));
  return decode_node_id(reader, encoding & 0x3FU);
}

// Reads a node id that may have a namespace URI (flag 0x80) and a server index (flag 0x40) behind
// it, in that order. Both are dropped, but they must be consumed for the next field to be read
// correctly.
Result<NodeId> read_expanded_node_id(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::uint8_t encoding, read_u8(reader));
  VELMOR_TRY_ASSIGN(NodeId id, decode_node_id(reader, encoding & 0x3FU));
  if ((encoding & 0x80U) != 0) {
    VELMOR_TRY_ASSIGN(const std::optional<std::string> uri, read_string(reader));
    (void)uri;
  }
  if ((encoding & 0x40U) != 0) {
    VELMOR_TRY_ASSIGN(const std::uint32_t server, read_u32(reader));
    (void)server;
  }
  return id;
}

// Decodes one value whose type id was read earlier, which lets array items share a single id. An
// id without a case here gives an Other that holds just the id and takes nothing from the reader.
Result<Variant> decode_builtin_value(OpcuaReader& reader, std::uint8_t type_id) {
  switch (type_id) {
    case 0:
      return Variant{};
    case 1: {
      VELMOR_TRY_ASSIGN(const bool b, read_bool(reader));
      return Variant::of(b);
    }
    case 2: {
      VELMOR_TRY_ASSIGN(const std::int8_t v, read_le<std::int8_t>(reader));
      return Variant::of(v);
    }
    case 3: {
      VELMOR_TRY_ASSIGN(const std::uint8_t v, read_le<std::uint8_t>(reader));
      return Variant::of(v);
    }
    case 4: {
      VELMOR_TRY_ASSIGN(const std::int16_t v, read_le<std::int16_t>(reader));
      return Variant::of(v);
    }
    case 5: {
      VELMOR_TRY_ASSIGN(const std::uint16_t v, read_le<std::uint16_t>(reader));
      return Variant::of(v);
    }
    case 6: {
      VELMOR_TRY_ASSIGN(const std::int32_t v, read_le<std::int32_t>(reader));
      return Variant::of(v);
    }
    case 7: {
      VELMOR_TRY_ASSIGN(const std::uint32_t v, read_le<std::uint32_t>(reader));
      return Variant::of(v);
    }
    case 8: {
      VELMOR_TRY_ASSIGN(const std::int64_t v, read_le<std::int64_t>(reader));
      return Variant::of(v);
    }
    case 9: {
      VELMOR_TRY_ASSIGN(const std::uint64_t v, read_le<std::uint64_t>(reader));
      return Variant::of(v);
    }
    case 10: {
      VELMOR_TRY_ASSIGN(const std::uint32_t bits, read_le<std::uint32_t>(reader));
      return Variant::of(std::bit_cast<float>(bits));
    }
    case 11: {
      VELMOR_TRY_ASSIGN(const std::uint64_t bits, read_le<std::uint64_t>(reader));
      return Variant::of(std::bit_cast<double>(bits));
    }
    case 12: {
      VELMOR_TRY_ASSIGN(std::optional<std::string> text, read_string(reader));
      return Variant::string(std::move(text));
    }
    case 17: {
      VELMOR_TRY_ASSIGN(NodeId id, read_node_id(reader));
      return Variant::of(std::move(id));
    }
    default:
      return Variant::other(type_id);
  }
}

// The first byte holds the type id in its low six bits, 0x80 for an array and 0x40 for dimensions:
// 0x86 is an array of Int32, 0x06 a single one.
Result<Variant> read_variant(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::uint8_t encoding, read_u8(reader));
  const auto type_id = static_cast<std::uint8_t>(encoding & 0x3FU);
  if ((encoding & 0x80U) == 0) return decode_builtin_value(reader, type_id);
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  std::vector<Variant> items;
  // Reserves no more items than there are bytes left, so a count far beyond the message's size
  // does not claim memory in advance.
  items.reserve(std::min<std::size_t>(count, reader.remaining()));
  for (std::size_t i = 0; i < count; ++i) {
    VELMOR_TRY_ASSIGN(Variant item, decode_builtin_value(reader, type_id));
    items.push_back(std::move(item));
  }
  // The dimensions stand behind the items, so they are read even though their lengths are not
  // kept. One dimension adds nothing to a plain array; with two or more the items are given up and
  // the type id alone is returned.
  if ((encoding & 0x40U) != 0) {
    VELMOR_TRY_ASSIGN(const std::size_t dimensions, read_array_length(reader));
    for (std::size_t i = 0; i < dimensions; ++i) {
      VELMOR_TRY_ASSIGN(const std::uint32_t length, read_u32(reader));
      (void)length;
    }
    if (dimensions >= 2) return Variant::other(type_id);
  }
  return Variant::array(std::move(items));
}

// A mask tells which fields are present; absent ones keep DataValue's defaults.
Result<DataValue> read_data_value(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::uint8_t mask, read_u8(reader));
  DataValue result;
  if ((mask & 0x01U) != 0) {
    VELMOR_TRY_ASSIGN(Variant value, read_variant(reader));
    result.value = std::move(value);
  }
  if ((mask & 0x02U) != 0) {
    VELMOR_TRY_ASSIGN(result.status, read_u32(reader));
  }
  // Timestamps take 8 bytes and picoseconds 2. They come last, so their total can be skipped in
  // one step: mask 0x0D has a value and two timestamps, hence 16 bytes.
  std::size_t skipped = 0;
  if ((mask & 0x04U) != 0) skipped += 8;
  if ((mask & 0x08U) != 0) skipped += 8;
  if ((mask & 0x10U) != 0) skipped += 2;
  if ((mask & 0x20U) != 0) skipped += 2;
  VELMOR_CHECK(reader.take(skipped));
  return result;
}

// The result is null when the mask has no text, even if a locale was read.
Result<std::optional<std::string>> read_localized_text(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::uint8_t mask, read_u8(reader));
  if ((mask & 0x01U) != 0) {
    VELMOR_TRY_ASSIGN(const std::optional<std::string> locale, read_string(reader));
    (void)locale;
  }
  if ((mask & 0x02U) == 0) return std::optional<std::string>();
  return read_string(reader);
}

Result<std::pair<std::uint16_t, std::optional<std::string>>> read_qualified_name(
    OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::uint16_t ns, read_u16(reader));
  VELMOR_TRY_ASSIGN(std::optional<std::string> name, read_string(reader));
  return std::pair<std::uint16_t, std::optional<std::string>>(ns, std::move(name));
}

Result<ExtensionObject> read_extension_object(OpcuaReader& reader) {
  ExtensionObject object;
  VELMOR_TRY_ASSIGN(object.type, read_node_id(reader));
  VELMOR_TRY_ASSIGN(const std::uint8_t encoding, read_u8(reader));
  // Binary and XML bodies both start with a length, so one read serves either; 0 means that no
  // body follows, and `body` keeps its default.
  if (encoding != 0) {
    VELMOR_TRY_ASSIGN(object.body, read_byte_string(reader));
  }
  return object;
}

// Diagnostics can nest, with bit 0x40 announcing an inner one at the very end. A loop follows them
// without using stack for depth, and it ends because each turn consumes at least the mask byte.
Status skip_diagnostic_info(OpcuaReader& reader) {
  for (;;) {
    VELMOR_TRY_ASSIGN(const std::uint8_t mask, read_u8(reader));
    std::size_t fixed = 0;
    // The lowest four bits each stand for one 4-byte number, so a mask of 0x03 skips 8 bytes.
    for (const unsigned bit : {0x01U, 0x02U, 0x04U, 0x08U}) {
      if ((mask & bit) != 0) fixed += 4;
    }
    VELMOR_CHECK(reader.take(fixed));
    if ((mask & 0x10U) != 0) {
      VELMOR_TRY_ASSIGN(const std::optional<std::string> info, read_string(reader));
      (void)info;
    }
    if ((mask & 0x20U) != 0) VELMOR_CHECK(reader.take(4));
    if ((mask & 0x40U) == 0) return ok();
  }
}

// Null entries keep their place, so positions in the result match those in the message.
Result<std::vector<std::optional<std::string>>> read_string_array(OpcuaReader& reader) {
  VELMOR_TRY_ASSIGN(const std::size_t count, read_array_length(reader));
  std::vector<std::optional<std::string>> texts;
  for (std::size_t i = 0; i < count; ++i) {
    VELMOR_TRY_ASSIGN(std::optional<std::string> text, read_string(reader));
    texts.push_back(std::move(text));
  }
  return texts;
}

// Reads the `s=` and `i=` forms, with surrounding space trimmed and the namespace 0 when `ns=` is
// left out.
Result<NodeId> parse_node_id(std::string_view written) {
  const std::string text = trim(written);
  const auto not_a_node_id = [&text] {
    return Error("'" + text +
                 "' is not an OPC UA node id. Write it as the server shows it: "
                 "`ns=4;s=GVL_Vision.stRequest` for a named node, `ns=2;i=1001` for a "
                 "numbered one.");
  };
  std::string_view rest = text;
  std::uint16_t ns = 0;
  if (rest.starts_with("ns=")) {
    const std::size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) {
      return Error("'" + text + "': `ns=` is followed by `;`");
    }
    // The number lies between "ns=" and the semicolon: in "ns=4;s=x" the semicolon is at 4, so one
    // character is taken from position 3.
    Result<std::uint16_t> number = parse_unsigned<std::uint16_t>(rest.substr(3, semicolon - 3));
    if (!number) {
      return Error("'" + text + "': the namespace is a number").cause(number.error().text());
    }
    ns = *number;
    rest.remove_prefix(semicolon + 1);
    if (rest.size() < 2) return not_a_node_id();
  }
  if (rest.starts_with("s=")) return NodeId::string(ns, std::string(rest.substr(2)));
  if (rest.starts_with("i=")) {
    Result<std::uint32_t> number = parse_unsigned<std::uint32_t>(rest.substr(2));
    if (!number) return Error("'" + text + "': `i=` is a number").cause(number.error().text());
    return NodeId::numeric(ns, *number);
  }
  return not_a_node_id();
}

// Namespace 0 is left out, as parse_node_id assumes it: "i=85", but "ns=2;i=1001". Guid and opaque
// ids are shown as the hexadecimal of their stored bytes.
std::string format_node_id(const NodeId& id) {
  std::string out = id.ns == 0 ? std::string() : "ns=" + std::to_string(id.ns) + ";";
  switch (id.kind) {
    case NodeId::Kind::Numeric:
      return out + "i=" + std::to_string(id.number);
    case NodeId::Kind::String:
      return out + "s=" + id.bytes;
    case NodeId::Kind::Guid:
      return out + "g=" + hex_bytes(id.bytes);
    case NodeId::Kind::Opaque:
      return out + "b=" + hex_bytes(id.bytes);
  }
  return out;
}

std::string OpcuaType::name(const Variant& value) {
  // Indexed by the kind's number, so the names must stay in the order of the Kind enumerators.
  // Other and Array are handled before the lookup and have no entry.
  static constexpr std::string_view kNames[] = {"nothing", "Boolean", "SByte",  "Byte",  "Int16",
                                                "UInt16",  "Int32",   "UInt32", "Int64", "UInt64",
                                                "Float",   "Double",  "String", "NodeId"};
  switch (value.kind()) {
    case Variant::Kind::Other:
      return "built-in type " + std::to_string(std::get<OtherType>(value.data).id);
    case Variant::Kind::Array:
      if (value.items().empty()) return "an empty array";
      return name(value.items().front()) + "[" + std::to_string(value.items().size()) + "]";
    default:
      return std::string(kNames[static_cast<std::size_t>(value.kind())]);
  }
}

// Gives the type id of a value, or of an array's first element through any nesting. Boolean to
// String map to 1 to 12; the rest, with NodeId and empty arrays among them, give 24, the
// standard's id for a Variant.
std::uint32_t builtin_type_id(const Variant& value) {
  const Variant* v = &value;
  while (v->is_array()) {
    if (v->items().empty()) return 24;
    v = &v->items().front();
  }
  const auto kind = static_cast<std::uint32_t>(v->kind());
  return kind >= 1 && kind <= 12 ? kind : 24;
}

}  // namespace velmor::opcua
