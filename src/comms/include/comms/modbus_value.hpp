// Where a point lies on a Modbus device and how its value sits in registers: the address texts
// (`100`, `100.2`, `104:real`, `104:real[24]`), the field types each carries, and packing a link
// value into registers and back in the four word orders of 32-bit values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/field.hpp"

namespace velmor::comms {

// Where the four bytes of a 32-bit value lie in two registers, A the most significant.
enum class WordOrder : std::uint8_t { ABCD = 0, CDAB = 1, BADC = 2, DCBA = 3 };

inline constexpr WordOrder kWordOrders[] = {WordOrder::ABCD, WordOrder::CDAB, WordOrder::BADC,
                                            WordOrder::DCBA};

// "ABCD", "CDAB", "BADC", "DCBA".
std::string_view word_order_name(WordOrder order);
// The word order of a name in any letter case; none for any other text.
std::optional<WordOrder> parse_word_order(std::string_view name);

// The 32-bit value two registers make, and the two registers of a value.
std::uint32_t assemble_words(std::uint16_t r0, std::uint16_t r1, WordOrder order);
std::array<std::uint16_t, 2> split_words(std::uint32_t value, WordOrder order);

// A point's place: a bit of a register, a register with no type of its own, or a register where a
// value of a field type starts.
struct ModbusAddress {
  enum class Form { Bit, Register, Typed };
  Form form = Form::Register;
  std::uint16_t reg = 0;
  std::uint8_t bit = 0;  // Bit only: 0 to 15, 0 the least significant
  FieldType type;        // Typed only

  // The registers the point takes: 1 for a bit or a plain register, else its type's count.
  std::uint32_t register_count() const;
};

Result<ModbusAddress> parse_modbus_address(std::string_view text);
// The address, when it can carry a field of `type`.
Result<ModbusAddress> check_address_type(std::string_view text, FieldType type);
// The type an address carries: bool for a bit, int for a plain register, else its own.
FieldType address_type(const ModbusAddress& address);

// The 16 registers of a string field's 32 bytes (already padded with zero bytes), in order; the
// first byte of each pair is the high one under ABCD and CDAB, the low one under BADC and DCBA.
std::vector<std::uint16_t> string_register_words(std::string_view bytes, WordOrder order);

// The elements of a list field: `registers` taken in groups of `per_element`, each decoded as one
// `element`; the first element that fails ends the decoding.
Result<std::vector<LinkValue>> decode_register_list(std::span<const std::uint16_t> registers,
                                                    FieldType element, std::size_t per_element,
                                                    WordOrder order);

// The value `registers` hold at the address.
Result<LinkValue> decode_registers(const ModbusAddress& address,
                                   std::span<const std::uint16_t> registers, WordOrder order);
// The registers that hold `value` at the address; not for bits, which are read, changed and
// written back.
Result<std::vector<std::uint16_t>> encode_value(const ModbusAddress& address,
                                                const LinkValue& value, WordOrder order);

}  // namespace velmor::comms
