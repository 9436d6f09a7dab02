// Logix tag values: the data types a Logix controller's tags hold, their bytes on the wire in
// both directions, their names, and the request path that names a tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velmor::enip {

// The kinds of a tag value, each one Logix data type, in this order.
enum class LogixKind : std::uint8_t {
  Bool,
  Sint,
  Int,
  Dint,
  Lint,
  Usint,
  Uint,
  Udint,
  Real,
  Lreal,
  String,
  Other,
  Array
};

inline constexpr std::uint16_t kStructureCode = 0x02A0;
inline constexpr std::uint16_t kStringHandle = 0x0FCE;
// The longest text a Logix STRING holds, and the bytes its data always takes on the wire.
inline constexpr std::size_t kStringCapacity = 82;
inline constexpr std::size_t kStringDataBytes = 84;

// One tag value. Only the members of its kind mean anything: `integer` for Bool (0 or 1) and
// the integer kinds, `real` for Real (a single-precision value) and Lreal, `text` for String,
// `code`, `structure` and `handle` for Other (a type this does not decode), `elements` for Array.
struct LogixValue {
  LogixKind kind = LogixKind::Bool;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
  std::uint16_t code = 0;
  bool structure = false;
  std::uint16_t handle = 0;
  std::vector<LogixValue> elements;

  static LogixValue boolean(bool value);
  // An integer kind holding `value`, which the caller keeps within the kind's range.
  static LogixValue of_integer(LogixKind kind, std::int64_t value);
  static LogixValue real32(float value);
  static LogixValue lreal(double value);
  static LogixValue string(std::string value);
  static LogixValue other(std::uint16_t code, bool structure, std::uint16_t handle);
  static LogixValue array(std::vector<LogixValue> elements);

  friend bool operator==(const LogixValue&, const LogixValue&) = default;
};

bool is_integer_kind(LogixKind kind);
bool is_unsigned_kind(LogixKind kind);

// The type code of an elementary kind (BOOL 0x00C1 ... LREAL 0x00CB), 0x02A0 for String; 0
// for Other and Array.
std::uint16_t logix_type_code(LogixKind kind);

struct LogixType {
  // "DINT", "STRING", "type 0x00C9", "a structure (handle 0x1234)", "DINT[10]", "an empty array".
  static std::string name(const LogixValue& value);
};

// The name of a symbol type word of the tag listing: "DINT", "STRING", "structure", "0x0C9".
std::string logix_type_code_name(std::uint16_t word);

// The request path of a tag name: one symbolic segment per dotted part, each followed by an
// element segment when the part ends with [n].
Result<std::string> logix_tag_path(std::string_view name);

// A type code followed by one value.
Result<LogixValue> logix_decode_value(std::string_view bytes);
// A type code followed by `count` values of one elementary type.
Result<std::vector<LogixValue>> logix_decode_list(std::string_view bytes, std::uint16_t count);
// The type code followed by the value; an Array as its first element in full, then each further
// element's value without its type code.
std::string logix_value_bytes(const LogixValue& value);

}  // namespace velmor::enip
