/*
 * Turns textual register addresses into ModbusAddress values, and converts between link values and
 * 16-bit registers. An address is parsed first; its form, a bit, a plain register or a typed
 * start, then selects how decode_registers and encode_value work. Both hand typed values to
 * decode_typed and encode_typed, which treat a list as a run of its elements. The word order
 * passes through every step but affects only two-register numbers and strings, since values in one
 * register ignore it.
 */
#include "comms/modbus_value.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velmor::comms {

namespace {

// A string field is written as 32 bytes, which is 16 registers.
constexpr std::size_t kStringBytes = 32;
// One past the highest register number, 65535.
constexpr std::uint32_t kRegisters = 65536;

// The shift is done in int, and the cast drops what rises above 16 bits: 0x1234 becomes 0x3412.
std::uint16_t swap_bytes(std::uint16_t r) {
  return static_cast<std::uint16_t>((r << 8) | (r >> 8));
}

// Strings need only this half of the word order, because their registers stay in sequence; ABCD
// and CDAB therefore give the same text.
bool low_byte_first(WordOrder order) {
  return order == WordOrder::BADC || order == WordOrder::DCBA;
}

// An optional `+` and one or more decimal digits, at most `limit`.
std::optional<std::uint32_t> plain_number(std::string_view text, std::uint32_t limit) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps n small enough that no length of input can overflow it. For a
    // limit of 65535, `65536` passes as 6553 and fails on its last digit.
    if (n > limit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

Error not_an_address(const std::string& text) {
  return Error("'" + text +
               "' is not a register address. Write a register number (`100`), a bit of one "
               "(`100.2`), or a register and the type it starts (`104:real`, `106:string`).");
}

// Names match exactly, in lower case. Lists have no name here, because they are written as an
// element type with a length in brackets.
std::optional<FieldType> type_named(std::string_view name) {
  if (name == "bool") return FieldType::boolean();
  if (name == "int") return FieldType::integer();
  if (name == "real") return FieldType::real();
  if (name == "string") return FieldType::string();
  if (name == "verdict") return FieldType::verdict();
  return std::nullopt;
}

Result<LinkValue> decode_typed(FieldType type, std::span<const std::uint16_t> registers,
                               WordOrder order) {
  const std::uint32_t needed = type.register_count();
  if (type.is_list()) {
    if (registers.size() < needed) {
      return Error(std::to_string(registers.size()) + " registers for a list of " +
                   std::to_string(type.length) + " " + std::string(type.name()) + "; it takes " +
                   std::to_string(needed));
    }
    const FieldType element = type.element_type();
    // Registers beyond those the list needs are ignored. Elements come back through decode_typed,
    // so this function and decode_register_list call each other.
    VELMOR_TRY_ASSIGN(
        std::vector<LinkValue> items,
        decode_register_list(registers.first(needed), element, element.register_count(), order));
    return LinkValue::list(std::move(items));
  }
  // The cases below index registers 0 and 1 without a check of their own.
  if (registers.size() < needed) {
    return Error(std::to_string(registers.size()) + " registers for " + type.text() +
                 "; it takes " + std::to_string(needed));
  }
  switch (type.kind) {
    case FieldKind::Bool:
      // Any nonzero register reads as true, although encode_typed writes true as 1.
      return LinkValue::boolean(registers[0] != 0);
    case FieldKind::Verdict:
      // The cast to a signed 16-bit number comes first so that the sign survives widening: 0xFFFF
      // reads as -1, not 65535.
      return LinkValue::integer(static_cast<std::int16_t>(registers[0]));
    case FieldKind::Int:
      return LinkValue::integer(
          static_cast<std::int32_t>(assemble_words(registers[0], registers[1], order)));
    case FieldKind::Real:
      return LinkValue::real(static_cast<double>(
          std::bit_cast<float>(assemble_words(registers[0], registers[1], order))));
    case FieldKind::String: {
      // Takes all the registers it was given, not just the number the type needs, and puts the
      // high byte of each first once the order is undone.
      std::string bytes;
      bytes.reserve(registers.size() * 2);
      for (std::uint16_t r : registers) {
        const std::uint16_t ordered = low_byte_first(order) ? swap_bytes(r) : r;
        bytes.push_back(static_cast<char>(ordered >> 8));
        bytes.push_back(static_cast<char>(ordered & 0xFF));
      }
      // The text ends at the first zero byte; a field filled to its last byte has none and is kept
      // whole.
      const std::size_t zero = bytes.find('\0');
      if (zero != std::string::npos) bytes.resize(zero);
      return LinkValue::str(utf8_lossy(bytes));
    }
    case FieldKind::List:
      break;
  }
  return Error("no registers hold a " + type.text());
}

}  // namespace

// Packs two bytes to a register: `AB` becomes 0x4142, or 0x4241 when the low byte comes first. An
// odd last byte is left out, so a caller pads the text to an even length beforehand, as
// encode_typed does.
std::vector<std::uint16_t> string_register_words(std::string_view bytes, WordOrder order) {
  std::vector<std::uint16_t> words;
  words.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Without the casts to unsigned, a byte of 0x80 or more could be sign-extended and spoil the
    // high half.
    const auto r = static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[i]) << 8) |
                                              static_cast<std::uint8_t>(bytes[i + 1]));
    words.push_back(low_byte_first(order) ? swap_bytes(r) : r);
  }
  return words;
}

// per_element is the distance from one item to the next. Registers at the end that don't fill a
// whole step are dropped, so 7 registers in steps of 2 give 3 items. The first item that fails to
// decode fails the whole list.
Result<std::vector<LinkValue>> decode_register_list(std::span<const std::uint16_t> registers,
                                                    FieldType element, std::size_t per_element,
                                                    WordOrder order) {
  std::vector<LinkValue> items;
  // A step of zero would divide by zero below and never advance the loop.
  if (per_element == 0) return items;
  items.reserve(registers.size() / per_element);
  for (std::size_t at = 0; at + per_element <= registers.size(); at += per_element) {
    VELMOR_TRY_ASSIGN(LinkValue item,
                      decode_typed(element, registers.subspan(at, per_element), order));
    items.push_back(std::move(item));
  }
  return items;
}

namespace {

Error not_a(const LinkValue& value, FieldType type) {
  return Error(value.text() + " is not a " + std::string(type.name()));
}

// Appends the value's registers to `out`; `reg` serves only the error text. A list that fails
// halfway leaves its earlier items in `out`, so the caller must discard it on error, as
// encode_value does.
Status encode_typed(FieldType type, std::uint16_t reg, const LinkValue& value, WordOrder order,
                    std::vector<std::uint16_t>& out) {
  switch (type.kind) {
    case FieldKind::Verdict: {
      if (value.kind() != LinkValueKind::Int) return not_a(value, type);
      const std::int64_t n = value.as_int();
      // The register is treated as signed, so 40000 is refused; the same bits, 0x9C40, are written
      // as -25536.
      if (n < -32768 || n > 32767) {
        return Error(std::to_string(n) + " does not fit in one register (-32768 to 32767)");
      }
      out.push_back(static_cast<std::uint16_t>(n));
      return ok();
    }
    case FieldKind::Int: {
      if (value.kind() != LinkValueKind::Int) return not_a(value, type);
      const std::int64_t n = value.as_int();
      if (n < std::numeric_limits<std::int32_t>::min() ||
          n > std::numeric_limits<std::int32_t>::max()) {
        return Error(std::to_string(n) + " does not fit in two registers (a 32-bit DINT)");
      }
      // Going through the signed 32-bit type keeps the two's complement bits: -2 becomes
      // 0xFFFFFFFE, sent as 0xFFFF and 0xFFFE in ABCD order.
      const auto words =
          split_words(static_cast<std::uint32_t>(static_cast<std::int32_t>(n)), order);
      out.insert(out.end(), words.begin(), words.end());
      return ok();
    }
    case FieldKind::Real: {
      if (value.kind() != LinkValueKind::Real) return not_a(value, type);
      const double x = value.as_real();
      const auto single = static_cast<float>(x);
      // Refuses a finite number that narrowing turned into infinity, such as 1e39. An infinity or
      // NaN given as such goes through.
      if (std::isfinite(x) && !std::isfinite(single)) {
        return Error(value.text() + " is too large for a 32-bit REAL");
      }
      const auto words = split_words(std::bit_cast<std::uint32_t>(single), order);
      out.insert(out.end(), words.begin(), words.end());
      return ok();
    }
    case FieldKind::Bool:
      if (value.kind() != LinkValueKind::Bool) return not_a(value, type);
      out.push_back(value.as_bool() ? 1 : 0);
      return ok();
    case FieldKind::String: {
      if (value.kind() != LinkValueKind::Str) return not_a(value, type);
      const std::string& text = value.as_str();
      // The limit counts bytes, not characters, so accented letters in UTF-8 use it up faster.
      if (text.size() > kStringBytes) {
        return Error("'" + text + "' is " + std::to_string(text.size()) +
                     " bytes, and a string field holds " + std::to_string(kStringBytes));
      }
      std::string bytes = text;
      // The zero padding overwrites what a longer text left in the field, and gives decode_typed
      // the zero byte it stops at.
      bytes.resize(kStringBytes, '\0');
      const std::vector<std::uint16_t> words = string_register_words(bytes, order);
      out.insert(out.end(), words.begin(), words.end());
      return ok();
    }
    case FieldKind::List: {
      if (value.kind() != LinkValueKind::List) return not_a(value, type);
      const std::vector<LinkValue>& items = value.as_list();
      // The count must match exactly, since a shorter list would leave old values in the registers
      // after it.
      if (items.size() != type.length) {
        return Error(value.text() + " is " + std::to_string(items.size()) + " values, and '" +
                     std::to_string(reg) + ":" + type.describe() + "' holds " +
                     std::to_string(type.length));
      }
      for (const LinkValue& item : items) {
        VELMOR_CHECK(encode_typed(type.element_type(), reg, item, order, out));
      }
      return ok();
    }
  }
  return not_a(value, type);
}

}  // namespace

std::string_view word_order_name(WordOrder order) {
  switch (order) {
    case WordOrder::ABCD:
      return "ABCD";
    case WordOrder::CDAB:
      return "CDAB";
    case WordOrder::BADC:
      return "BADC";
    case WordOrder::DCBA:
      return "DCBA";
  }
  return "ABCD";
}

// Case does not matter, so `cdab` is found, but surrounding spaces are not removed.
std::optional<WordOrder> parse_word_order(std::string_view name) {
  const std::string upper = to_upper(name);
  for (WordOrder order : kWordOrders) {
    if (upper == word_order_name(order)) return order;
  }
  return std::nullopt;
}

// The letters name the value's bytes, A being the most significant, in the order the registers
// carry them. 0x11223344 arrives as 1122 3344 in ABCD, 3344 1122 in CDAB, 2211 4433 in BADC and
// 4433 2211 in DCBA.
std::uint32_t assemble_words(std::uint16_t r0, std::uint16_t r1, WordOrder order) {
  switch (order) {
    case WordOrder::ABCD:
      return (std::uint32_t{r0} << 16) | r1;
    case WordOrder::CDAB:
      return (std::uint32_t{r1} << 16) | r0;
    case WordOrder::BADC:
      return (std::uint32_t{swap_bytes(r0)} << 16) | swap_bytes(r1);
    case WordOrder::DCBA:
      return (std::uint32_t{swap_bytes(r1)} << 16) | swap_bytes(r0);
  }
  return 0;
}

// The exact inverse of assemble_words; a change to one must be made in the other, or values won't
// survive a write and a read.
std::array<std::uint16_t, 2> split_words(std::uint32_t value, WordOrder order) {
  const auto high = static_cast<std::uint16_t>(value >> 16);
  const auto low = static_cast<std::uint16_t>(value & 0xFFFF);
  switch (order) {
    case WordOrder::ABCD:
      return {high, low};
    case WordOrder::CDAB:
      return {low, high};
    case WordOrder::BADC:
      return {swap_bytes(high), swap_bytes(low)};
    case WordOrder::DCBA:
      return {swap_bytes(low), swap_bytes(high)};
  }
  return {high, low};
}

std::uint32_t ModbusAddress::register_count() const {
  return form == Form::Typed ? type.register_count() : 1;
}

// The dot is looked for before the colon, so `104:real.2` is split at the dot and refused, because
// `104:real` is not a number.
Result<ModbusAddress> parse_modbus_address(std::string_view raw) {
  const std::string text = trim(raw);
  ModbusAddress address;
  if (const std::size_t dot = text.find('.'); dot != std::string::npos) {
    const std::optional<std::uint32_t> reg =
        plain_number(std::string_view(text).substr(0, dot), 65535);
    // The limit is 255 rather than 15 so that `100.16` gets the message about bits 0 to 15; from
    // 256 on the text is simply not an address.
    const std::optional<std::uint32_t> bit =
        plain_number(std::string_view(text).substr(dot + 1), 255);
    if (!reg || !bit) return not_an_address(text);
    if (*bit > 15) return Error("'" + text + "': a register has bits 0 to 15");
    address.form = ModbusAddress::Form::Bit;
    address.reg = static_cast<std::uint16_t>(*reg);
    address.bit = static_cast<std::uint8_t>(*bit);
    return address;
  }
  if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    const std::optional<std::uint32_t> reg =
        plain_number(std::string_view(text).substr(0, colon), 65535);
    const std::string type_text = trim(std::string_view(text).substr(colon + 1));
    std::string name = type_text;
    std::optional<std::int64_t> length;
    if (const std::size_t open = type_text.find('['); open != std::string::npos) {
      const std::string list_text =
          "'" + text + "': a list is written with how many it holds, such as `104:real[24]`";
      if (type_text.back() != ']') return Error(list_text);
      // For `real[24]` the bracket is at 4 and the size is 8, leaving 2 characters, `24`. The
      // check for a closing bracket above ensures that the subtraction can't go below zero.
      length = parse_whole_number(
          trim(std::string_view(type_text).substr(open + 1, type_text.size() - open - 2)));
      if (!length) return Error(list_text);
      name = trim(std::string_view(type_text).substr(0, open));
    }
    const std::optional<FieldType> named = type_named(name);
    if (!reg || !named) return not_an_address(text);
    FieldType type = *named;
    if (length) {
      Result<FieldType> list = FieldType::list_of(type, *length);
      if (!list.ok()) return std::move(list).error().context("'" + text + "'");
      type = *list;
    }
    // The sum is one past the last register used: `65534:real` reaches 65536 and fits, while
    // `65535:real` reaches 65537 and is refused.
    if (*reg + type.register_count() > kRegisters) {
      return Error("'" + text + "' runs past register 65535");
    }
    address.form = ModbusAddress::Form::Typed;
    address.reg = static_cast<std::uint16_t>(*reg);
    address.type = type;
    return address;
  }
  // With neither dot nor colon the whole text must be a number, and the address keeps its default
  // form.
  const std::optional<std::uint32_t> reg = plain_number(text, 65535);
  if (!reg) return not_an_address(text);
  address.reg = static_cast<std::uint16_t>(*reg);
  return address;
}

// A plain register is described as an integer, although decode_registers and encode_value handle
// it as one signed 16-bit register.
FieldType address_type(const ModbusAddress& address) {
  switch (address.form) {
    case ModbusAddress::Form::Bit:
      return FieldType::boolean();
    case ModbusAddress::Form::Register:
      return FieldType::integer();
    case ModbusAddress::Form::Typed:
      break;
  }
  return address.type;
}

Result<ModbusAddress> check_address_type(std::string_view text, FieldType type) {
  VELMOR_TRY_ASSIGN(ModbusAddress address, parse_modbus_address(text));
  bool carries = false;
  switch (address.form) {
    case ModbusAddress::Form::Bit:
      carries = type == FieldType::boolean();
      break;
    case ModbusAddress::Form::Register:
      // A plain register suits integer and verdict fields alike, whereas a typed address must
      // match the field's type.
      carries = type == FieldType::integer() || type == FieldType::verdict();
      break;
    case ModbusAddress::Form::Typed:
      carries = type == address.type;
      break;
  }
  if (carries) return address;
  return Error("'" + trim(text) + "' is " + address_type(address).text() + ", and the field is " +
               type.text() + ". A list's address says how many it holds, such as `104:real[24]`.");
}

Result<LinkValue> decode_registers(const ModbusAddress& address,
                                   std::span<const std::uint16_t> registers, WordOrder order) {
  switch (address.form) {
    case ModbusAddress::Form::Bit:
      // With no registers, decode_typed is called just for its error about too few of them.
      if (registers.empty()) return decode_typed(FieldType::boolean(), registers, order);
      // For `100.2` a register of 0x0004 shifted right by 2 leaves 1, so the bit is true.
      return LinkValue::boolean(((registers[0] >> address.bit) & 1U) != 0);
    case ModbusAddress::Form::Register:
      // Decoding as a verdict takes one signed register; the integer type would ask for two.
      return decode_typed(FieldType::verdict(), registers, order);
    case ModbusAddress::Form::Typed:
      break;
  }
  return decode_typed(address.type, registers, order);
}

Result<std::vector<std::uint16_t>> encode_value(const ModbusAddress& address,
                                                const LinkValue& value, WordOrder order) {
  std::vector<std::uint16_t> out;
  switch (address.form) {
    case ModbusAddress::Form::Bit:
      if (value.kind() != LinkValueKind::Bool) return not_a(value, FieldType::boolean());
      // This is the bit's value alone, 1 or 0, not shifted to its place, so it must not be taken
      // for the register's new contents.
      out.push_back(value.as_bool() ? 1 : 0);
      return out;
    case ModbusAddress::Form::Register:
      // Checked here so that the error speaks of an integer; encode_typed would name the verdict
      // type.
      if (value.kind() != LinkValueKind::Int) return not_a(value, FieldType::integer());
      VELMOR_CHECK(encode_typed(FieldType::verdict(), address.reg, value, order, out));
      return out;
    case ModbusAddress::Form::Typed:
      break;
  }
  VELMOR_CHECK(encode_typed(address.type, address.reg, value, order, out));
  return out;
}

}  // namespace velmor::comms
