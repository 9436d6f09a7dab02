// IPv4 addresses as the camera code passes them around: 32 bits, the first octet highest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::gige {

struct Ipv4 {
  std::uint32_t value = 0;

  constexpr Ipv4() = default;
  constexpr explicit Ipv4(std::uint32_t bits) : value(bits) {}
  constexpr Ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
      : value((std::uint32_t{a} << 24) | (std::uint32_t{b} << 16) | (std::uint32_t{c} << 8) | d) {}

  constexpr std::uint8_t octet(int i) const {
    return static_cast<std::uint8_t>(value >> (8 * (3 - i)));
  }
  friend constexpr bool operator==(Ipv4 a, Ipv4 b) { return a.value == b.value; }
};

// Dotted form, 192.168.1.10.
std::string ipv4_text(Ipv4 address);
// Four decimal numbers 0 to 255 joined by dots, none with a leading zero, nothing else.
std::optional<Ipv4> parse_ipv4(std::string_view text);

// The mask of a prefix length: 0.0.0.0 for 0, 255.255.255.255 for 32 or more.
constexpr Ipv4 mask_of_prefix(unsigned prefix) {
  if (prefix == 0) return Ipv4(0);
  if (prefix >= 32) return Ipv4(0xFFFFFFFFu);
  return Ipv4(~std::uint32_t{0} << (32 - prefix));
}
// True when the two addresses agree in their first `prefix` bits.
constexpr bool same_range(Ipv4 a, Ipv4 b, unsigned prefix) {
  return ((a.value ^ b.value) & mask_of_prefix(prefix).value) == 0;
}

}  // namespace velmor::gige
