/*
 * Decodes the Base64 part of a data URL and returns the bytes only when they begin with the PNG
 * signature; bad characters, empty text and other content give nothing.
 */
#include "base/data_url.hpp"

#include <algorithm>
#include <array>

#include "base/base64.hpp"

namespace velmor {

namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_data_url(std::string_view url) {
  // Text without a comma is taken as bare Base64.
  const std::size_t comma = url.rfind(',');
  const std::string_view text = comma == std::string_view::npos ? url : url.substr(comma + 1);
  if (text.empty()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '\r' || c == '\n' || c == '=') continue;
    const int value = base64_digit(c);
    if (value < 0) return std::nullopt;
    // Older bits run off the top; only the lowest `count` bits still matter. Four characters bring
    // the count to 6, 12, 10 and 8, and so give three bytes.
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  // The size is tested first, because std::equal would read past the end of shorter output.
  if (bytes.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin()))
    return std::nullopt;
  return bytes;
}

}  // namespace velmor
