/*
 * Turns an address into dotted text and back; the parser accepts just the texts the writer
 * produces, so two equal addresses have equal texts.
 */
#include "gige/ipv4.hpp"

namespace velmor::gige {

std::string ipv4_text(Ipv4 address) {
  std::string out;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(address.octet(i));
  }
  return out;
}

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  std::uint32_t bits = 0;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    std::size_t digits = 0;
    unsigned part = 0;
    // Taking up to four digits lets 1921 reach the length check below and fail there, while `part`
    // stays at most 9999 and cannot overflow.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      part = part * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || part > 255) return std::nullopt;
    if (digits > 1 && text[start] == '0') return std::nullopt;  // 010 would read as octal elsewhere
    bits = (bits << 8) | part;
  }
  if (pos != text.size()) return std::nullopt;
  return Ipv4(bits);
}

}  // namespace velmor::gige
