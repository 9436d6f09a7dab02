/*
 * Reads single settings out of a link's table and works out the address of each point in a block
 * of flags and fields. The integer reader accepts numbers and numeric text, and the string reader
 * gives nothing for a value of another type. field_addresses picks one of three layouts by
 * protocol: telegram fields are numbered by position, Modbus points are counted in registers and
 * bits from a start register, and other protocols join root and name with a dot. The order of
 * flags and fields is kept throughout, and in the first two layouts it decides the addresses.
 */
#include "comms/link.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "toml/inline_text.hpp"

namespace velmor::comms {

Result<FieldType> opcua_field_type(std::optional<FieldType> mapped, std::string_view opcua_type,
                                   std::string_view name) {
  // The mapping has been done by the caller; an empty one becomes an error that names the point
  // and its OPC UA type.
  if (mapped) return *mapped;
  return Error("'" + std::string(name) + "' is a " + std::string(opcua_type) +
               ", which no field type carries");
}

Result<FieldType> logix_field_type(std::optional<FieldType> mapped, std::string_view logix_type,
                                   std::string_view name) {
  if (mapped) return *mapped;
  return Error("'" + std::string(name) + "' is " + std::string(logix_type) +
               ", which no field type carries");
}

Result<std::int64_t> link_param_int(const LinkProfile& link, std::string_view key,
                                    std::int64_t fallback) {
  const toml::Value* value = link.settings.find(key);
  if (value == nullptr) return fallback;
  if (value->is_integer()) return value->as_integer();
  // Text is accepted as well, so " 502 " is trimmed and read as 502. Text that is no whole number,
  // and values of other kinds such as a float, end in the error below.
  if (value->is_string()) {
    if (auto n = parse_whole_number(trim(value->as_string()))) return *n;
  }
  return Error("link '" + link.name + "': `" + std::string(key) + "` is a whole number, not " +
               toml_inline_text(*value));
}

std::optional<std::string> link_param_str(const LinkProfile& link, std::string_view key) {
  const toml::Value* value = link.settings.find(key);
  // A value of the wrong type looks the same as a missing key, so a caller that requires the
  // setting has to report it itself.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->as_string();
}

Result<std::chrono::milliseconds> link_timeout_ms(const LinkProfile& link) {
  VELMOR_TRY_ASSIGN(const std::int64_t timeout, link_param_int(link, "timeout_ms", 2000));
  // Zero and negative values are refused, so callers get a positive wait, of ten minutes at most.
  if (timeout < 1 || timeout > 600000) {
    return Error("link '" + link.name + "': `timeout_ms` is between 1 and 600000, not " +
                 std::to_string(timeout));
  }
  return std::chrono::milliseconds(timeout);
}

namespace {

bool is_telegram(std::string_view protocol) {
  return protocol == "tcp" || protocol == "serial";
}

bool is_modbus(std::string_view protocol) {
  return protocol == "modbus_tcp" || protocol == "modbus_rtu";
}

bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = utf8_next(text, pos);
    // Tests code points, not bytes: the second byte of "É" in UTF-8 is 0x89, which a byte test
    // would take for a control character.
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<LinkPoint>> field_addresses(std::string_view protocol, std::string_view root,
                                               std::span<const std::string_view> flag_names,
                                               std::span<const LinkField> fields) {
  const std::string trimmed = trim(root);
  std::vector<LinkPoint> points;
  if (is_telegram(protocol)) {
    if (trimmed.empty() || has_control_character(trimmed)) {
      return Error(
          "in a telegram, `root` is the word the message starts with, such as `TRIG` for the "
          "request and `RES` for the answer, and it cannot be empty or hold control characters.");
    }
    // flag_names is not used here, so a telegram has no handshake points. Numbering starts at 1:
    // the first two fields become #1 and #2.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      points.push_back({fields[i].name, "#" + std::to_string(i + 1), fields[i].type, false});
    }
    return points;
  }
  if (is_modbus(protocol)) {
    // Digits only, with at most one leading plus.
    const std::string_view digits =
        trimmed.starts_with('+') ? std::string_view(trimmed).substr(1) : std::string_view(trimmed);
    const std::optional<std::uint16_t> start = parse_decimal_u16(digits);
    if (!start) {
      return Error(
          "over Modbus, `root` is the register the block starts at, a number from 0 to "
          "65535 such as `100`, and this one is '" +
          trimmed + "'. The handshake's bits are that register; the fields follow it.");
    }
    // The text is rebuilt from the parsed number, so a root of "+100" yields 100.0 for the first
    // flag and 100.1 for the second.
    const std::string root_text = std::to_string(*start);
    for (std::size_t bit = 0; bit < flag_names.size(); ++bit) {
      points.push_back({std::string(flag_names[bit]), root_text + "." + std::to_string(bit),
                        FieldType::boolean(), true});
    }
    // Fields begin one register after the flags and follow each other without gaps. The 64-bit
    // type keeps sums beyond 65535 from wrapping before they are compared.
    std::uint64_t next = *start + 1ULL;
    for (const LinkField& field : fields) {
      const std::uint64_t count = field.type.register_count();
      // The sum is the first register after the field, so 65536 itself is allowed: a two-register
      // field at 65534 ends on 65535 and fits, while the same field at 65535 is refused.
      if (next + count > 65536) {
        return Error("field '" + field.name +
                     "' would end past register 65535; the block starting at " + root_text +
                     " is too long to fit there. Start it lower.");
      }
      points.push_back(
          {field.name, std::to_string(next) + ":" + field.type.describe(), field.type, false});
      next += count;
    }
    return points;
  }
  // Named points: an OPC UA root written with a quoted path gets quoted names.
  const bool quoted = protocol == "opcua" && !trimmed.empty() && trimmed.back() == '"';
  // Any protocol that is neither telegram nor Modbus gets here. Over OPC UA, the root "DB"."Cell"
  // and the name Done give "DB"."Cell"."Done", whereas MAIN.Cell gives MAIN.Cell.Done.
  auto address = [&](std::string_view name) {
    return quoted ? trimmed + ".\"" + std::string(name) + "\"" : trimmed + "." + std::string(name);
  };
  for (std::string_view flag : flag_names) {
    points.push_back({std::string(flag), address(flag), FieldType::boolean(), true});
  }
  for (const LinkField& field : fields) {
    points.push_back({field.name, address(field.name), field.type, false});
  }
  return points;
}

}  // namespace velmor::comms
