/*
 * Converts Logix tag values between their CIP wire bytes and LogixValue, and turns a written tag
 * name into the symbolic path that addresses it. Decoding reads a little-endian type code, looks
 * it up in one table of elementary types and hands the bytes behind it to a shared decoder;
 * encoding searches the same table by kind, so codes and sizes agree both ways. Structures are
 * outside the table: the one with the string handle becomes text, and others are kept as their
 * code and handle. An answer that does not fit its type fails as a Hardware error, while a badly
 * written tag name gives a plain Error. Nothing is remembered between calls.
 */
#include "comms_enip/logix_value.hpp"

#include <bit>
#include <limits>

#include "base/number_text.hpp"
#include "base/utf8.hpp"
#include "comms_enip/wire.hpp"

namespace velmor::enip {

namespace {

// One row of the type table; `size` counts the bytes of a single element without its type code.
// Decoders check it before they read, and the encoder writes integers by it.
struct ElementaryType {
  LogixKind kind;
  std::uint16_t code;
  std::string_view name;
  std::size_t size;
};

// String, Other and Array have no row here, so a lookup by those kinds gives null. A new
// elementary kind needs a row as well as a case in decode_elementary, whose default reads eight
// bytes as a double.
constexpr ElementaryType kElementary[] = {
    {LogixKind::Bool, 0x00C1, "BOOL", 1}, {LogixKind::Sint, 0x00C2, "SINT", 1},
    {LogixKind::Int, 0x00C3, "INT", 2},   {LogixKind::Dint, 0x00C4, "DINT", 4},
    {LogixKind::Lint, 0x00C5, "LINT", 8}, {LogixKind::Usint, 0x00C6, "USINT", 1},
    {LogixKind::Uint, 0x00C7, "UINT", 2}, {LogixKind::Udint, 0x00C8, "UDINT", 4},
    {LogixKind::Real, 0x00CA, "REAL", 4}, {LogixKind::Lreal, 0x00CB, "LREAL", 8},
};

const ElementaryType* elementary_by_code(std::uint16_t code) {
  for (const ElementaryType& type : kElementary) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

const ElementaryType* elementary_by_kind(LogixKind kind) {
  for (const ElementaryType& type : kElementary) {
    if (type.kind == kind) return &type;
  }
  return nullptr;
}

Error short_answer() {
  return Error("the controller's answer is shorter than its type says", ErrorKind::Hardware);
}

// An elementary value from the bytes after its type code, which hold at least its size.
LogixValue decode_elementary(const ElementaryType& type, std::string_view value) {
  switch (type.kind) {
    case LogixKind::Bool:
      return LogixValue::boolean(byte_at(value, 0) != 0);
    // The cast to the signed type of the same width comes before the widening to 64 bits, which is
    // what keeps the sign: byte 0xFF becomes -1 as a SINT and 255 as a USINT.
    case LogixKind::Sint:
      return LogixValue::of_integer(type.kind, static_cast<std::int8_t>(byte_at(value, 0)));
    case LogixKind::Int:
      return LogixValue::of_integer(type.kind, static_cast<std::int16_t>(le16(value, 0)));
    case LogixKind::Dint:
      return LogixValue::of_integer(type.kind, static_cast<std::int32_t>(le32(value, 0)));
    case LogixKind::Lint:
      return LogixValue::of_integer(type.kind, static_cast<std::int64_t>(le64(value, 0)));
    case LogixKind::Usint:
      return LogixValue::of_integer(type.kind, byte_at(value, 0));
    case LogixKind::Uint:
      return LogixValue::of_integer(type.kind, le16(value, 0));
    case LogixKind::Udint:
      return LogixValue::of_integer(type.kind, le32(value, 0));
    case LogixKind::Real:
      return LogixValue::real32(std::bit_cast<float>(le32(value, 0)));
    // The kind comes from a table row, so Lreal is the one left for the default.
    default:
      return LogixValue::lreal(std::bit_cast<double>(le64(value, 0)));
  }
}

}  // namespace

LogixValue LogixValue::boolean(bool value) {
  LogixValue v;
  v.kind = LogixKind::Bool;
  v.integer = value ? 1 : 0;
  return v;
}

// Neither the kind nor the range is checked. A value too wide for its kind is cut to the kind's
// low bytes when it is encoded.
LogixValue LogixValue::of_integer(LogixKind kind, std::int64_t value) {
  LogixValue v;
  v.kind = kind;
  v.integer = value;
  return v;
}

// The float is held as a double, which represents it exactly, and logix_value_bytes narrows it
// again before writing its four bytes.
LogixValue LogixValue::real32(float value) {
  LogixValue v;
  v.kind = LogixKind::Real;
  v.real = value;
  return v;
}

LogixValue LogixValue::lreal(double value) {
  LogixValue v;
  v.kind = LogixKind::Lreal;
  v.real = value;
  return v;
}

LogixValue LogixValue::string(std::string value) {
  LogixValue v;
  v.kind = LogixKind::String;
  v.text = std::move(value);
  return v;
}

// Keeps what identifies the type but none of the value's bytes, so encoding such a value writes
// its type words and no data.
LogixValue LogixValue::other(std::uint16_t code, bool structure, std::uint16_t handle) {
  LogixValue v;
  v.kind = LogixKind::Other;
  v.code = code;
  v.structure = structure;
  v.handle = handle;
  return v;
}

LogixValue LogixValue::array(std::vector<LogixValue> elements) {
  LogixValue v;
  v.kind = LogixKind::Array;
  v.elements = std::move(elements);
  return v;
}

// Compares enumerators by position, so the enum must keep the integer kinds together from Sint to
// Udint, the unsigned ones last.
bool is_integer_kind(LogixKind kind) {
  return kind >= LogixKind::Sint && kind <= LogixKind::Udint;
}

bool is_unsigned_kind(LogixKind kind) {
  return kind >= LogixKind::Usint && kind <= LogixKind::Udint;
}

// Gives 0 for a kind without a fixed code, which covers Array and also Other, whose own code is in
// the value.
std::uint16_t logix_type_code(LogixKind kind) {
  if (kind == LogixKind::String) return kStructureCode;
  const ElementaryType* type = elementary_by_kind(kind);
  return type == nullptr ? 0 : type->code;
}

std::string LogixType::name(const LogixValue& value) {
  switch (value.kind) {
    case LogixKind::String:
      return "STRING";
    case LogixKind::Other:
      if (value.code == kStructureCode && value.structure) {
        return "a structure (handle 0x" + hex_upper(value.handle, 4) + ")";
      }
      return "type 0x" + hex_upper(value.code, 4);
    case LogixKind::Array:
      // An array is named after its first element, so three DINTs read "DINT[3]"; an empty one has
      // no element to ask.
      if (value.elements.empty()) return "an empty array";
      return name(value.elements.front()) + "[" + std::to_string(value.elements.size()) + "]";
    default:
      return std::string(elementary_by_kind(value.kind)->name);
  }
}

// Names a type word by its low twelve bits, so flags above them do not hide an elementary type:
// 0x00C4 and 0x20C4 both give "DINT". Otherwise the top bit marks a structure, as in 0x8FCE for
// "STRING", and a word without it is shown as hexadecimal.
std::string logix_type_code_name(std::uint16_t word) {
  const std::uint16_t low = word & 0x0FFF;
  if (low != 0x0C9) {
    if (const ElementaryType* type = elementary_by_code(low)) return std::string(type->name);
  }
  if ((word & 0x8000) != 0) return low == 0xFCE ? "STRING" : "structure";
  return "0x" + hex_upper(low, 3);
}

// Writes one symbolic segment for each part between dots, followed by an element segment if the
// part has an index. "Results[3]" becomes 91 07, the seven letters, a zero pad byte, then 28 03.
Result<std::string> logix_tag_path(std::string_view name) {
  const std::string whole(name);
  std::string path;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view part =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string_view part_name = part;
    std::optional<std::uint64_t> index;
    if (const std::size_t open = part.find('['); open != std::string_view::npos) {
      // A closing bracket at the end, after the opening one, also guarantees that the length below
      // cannot wrap. For "Results[3]" the size is 10 and `open` is 7, leaving 10 - 7 - 2 = 1
      // digit.
      if (part.back() != ']' || open + 1 == part.size()) {
        return Error("'" + whole + "': an element is written [n], such as Results[3]");
      }
      index = parse_unsigned_decimal(part.substr(open + 1, part.size() - open - 2),
                                     std::numeric_limits<std::uint32_t>::max());
      if (!index) return Error("'" + whole + "': an element is written [n], such as Results[3]");
      part_name = part.substr(0, open);
    }
    // The length travels in one byte, hence the limit of 255. The empty case catches "a..b", a
    // trailing dot and an index without a name.
    if (part_name.empty() || part_name.size() > 255) {
      return Error("'" + whole + "' is not a tag name: every part between dots needs a name");
    }
    put_u8(path, 0x91);
    put_u8(path, static_cast<std::uint8_t>(part_name.size()));
    path.append(part_name);
    // Segments fill whole 16-bit words, so an odd name gets a pad byte that its length byte does
    // not count.
    if (part_name.size() % 2 != 0) put_u8(path, 0);
    if (index) {
      // Takes the narrowest form that holds the index: 255 is written 28 FF, and 256 is written 29
      // 00 00 01. The zero after 0x29 and 0x2A keeps the wider forms at an even length.
      if (*index < 256) {
        put_u8(path, 0x28);
        put_u8(path, static_cast<std::uint8_t>(*index));
      } else if (*index < 65536) {
        put_u8(path, 0x29);
        put_u8(path, 0);
        put_le16(path, static_cast<std::uint16_t>(*index));
      } else {
        put_u8(path, 0x2A);
        put_u8(path, 0);
        put_le32(path, static_cast<std::uint32_t>(*index));
      }
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return path;
}

Result<LogixValue> logix_decode_value(std::string_view bytes) {
  if (bytes.size() < 2) return short_answer();
  const std::uint16_t code = le16(bytes, 0);
  const std::string_view rest = bytes.substr(2);
  if (const ElementaryType* type = elementary_by_code(code); type != nullptr && code != 0x00C9) {
    if (rest.size() < type->size) return short_answer();
    return decode_elementary(*type, rest);
  }
  // An unfamiliar type is not a failure: the caller gets its code and can name it, and the value's
  // bytes are dropped.
  if (code != kStructureCode) return LogixValue::other(code, false, 0);
  if (rest.size() < 2) return short_answer();
  const std::uint16_t handle = le16(rest, 0);
  if (handle != kStringHandle) return LogixValue::other(code, true, handle);
  if (rest.size() < 6) return short_answer();
  const auto declared = static_cast<std::int32_t>(le32(rest, 2));
  // The length is the controller's claim, so a negative one reads as empty and a large one is
  // capped at the string's capacity.
  const std::size_t length =
      declared < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(declared), kStringCapacity);
  // Requires just the characters in use, after two bytes of handle and four of length; filler
  // behind them may be absent.
  if (rest.size() < 6 + length) return short_answer();
  return LogixValue::string(utf8_lossy(rest.substr(6, length)));
}

// Reads a run of elements that share one leading type code. Bytes beyond `count` elements are
// ignored, and too few fail before anything is decoded: three INTs need 6 bytes after the code.
Result<std::vector<LogixValue>> logix_decode_list(std::string_view bytes, std::uint16_t count) {
  if (bytes.size() < 2) return Error("the controller's answer has no type", ErrorKind::Hardware);
  const std::uint16_t code = le16(bytes, 0);
  const ElementaryType* type = code == 0x00C9 ? nullptr : elementary_by_code(code);
  if (type == nullptr) {
    return Error(
        "the controller holds " + logix_type_code_name(code) + " there, and a list is of numbers",
        ErrorKind::Hardware);
  }
  const std::string_view values = bytes.substr(2);
  if (values.size() < std::size_t{count} * type->size) {
    return Error("the controller sent " + std::to_string(values.size()) + " bytes for " +
                     std::to_string(count) + " elements of " + std::string(type->name),
                 ErrorKind::Hardware);
  }
  std::vector<LogixValue> list;
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    list.push_back(decode_elementary(*type, values.substr(i * type->size, type->size)));
  }
  return list;
}

std::string logix_value_bytes(const LogixValue& value) {
  std::string out;
  switch (value.kind) {
    case LogixKind::Array:
      // The type code is written once, by the first element; later ones drop their first two
      // bytes. DINTs 1 and 2 give C4 00 01 00 00 00 02 00 00 00, and an empty array gives no
      // bytes.
      for (std::size_t i = 0; i < value.elements.size(); ++i) {
        const std::string element = logix_value_bytes(value.elements[i]);
        out.append(i == 0 ? std::string_view(element) : std::string_view(element).substr(2));
      }
      return out;
    case LogixKind::Other:
      put_le16(out, value.code);
      if (value.structure) put_le16(out, value.handle);
      return out;
    case LogixKind::String: {
      put_le16(out, kStructureCode);
      put_le16(out, kStringHandle);
      const std::string_view text =
          std::string_view(value.text).substr(0, std::min(value.text.size(), kStringDataBytes));
      // The length counts the text alone, while the zeros after it bring the data to its fixed
      // size, so a string's encoding does not vary in length.
      put_le32(out, static_cast<std::uint32_t>(text.size()));
      out.append(text);
      out.append(kStringDataBytes - text.size(), '\0');
      return out;
    }
    default:
      break;
  }
  // The kinds without a table row have returned above, so the lookup finds a row.
  const ElementaryType& type = *elementary_by_kind(value.kind);
  put_le16(out, type.code);
  const auto bits = static_cast<std::uint64_t>(value.integer);
  switch (value.kind) {
    case LogixKind::Bool:
      put_u8(out, value.integer != 0 ? 0xFF : 0x00);
      break;
    case LogixKind::Real:
      put_le32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value.real)));
      break;
    case LogixKind::Lreal:
      put_le64(out, std::bit_cast<std::uint64_t>(value.real));
      break;
    default:
      // Writes the low bytes of the two's complement form, lowest first: -2 as an INT gives FE FF.
      for (std::size_t i = 0; i < type.size; ++i)
        put_u8(out, static_cast<std::uint8_t>(bits >> (8 * i)));
      break;
  }
  return out;
}

}  // namespace velmor::enip
