/*
 * Builds hexadecimal text from the lowest four bits upward, then pads on the left: 0x2A at four
 * digits gives "002A".
 */
#include "comms_enip/wire.hpp"

namespace velmor::enip {

std::string hex_upper(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), '0');
  return text;
}

}  // namespace velmor::enip
