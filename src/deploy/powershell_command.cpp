#include "deploy/powershell_command.hpp"

#include <cstdint>
#include <vector>

#include "base/base64.hpp"
#include "base/utf8.hpp"

namespace velmor {

namespace {

void append_unit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFFU));
  out.push_back(static_cast<std::uint8_t>((unit >> 8U) & 0xFFU));
}

// The text's characters as UTF-16 code units, low byte first; characters past U+FFFF as
// surrogate pairs. Invalid UTF-8 reads as U+FFFD.
std::vector<std::uint8_t> utf16le(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::uint32_t cp = utf8_next(text, at);
    if (cp < 0x10000U) {
      append_unit(out, cp);
    } else {
      const std::uint32_t rest = cp - 0x10000U;
      append_unit(out, 0xD800U + (rest >> 10U));
      append_unit(out, 0xDC00U + (rest & 0x3FFU));
    }
  }
  return out;
}

}  // namespace

std::string powershell_encoded_command(std::string_view script) {
  return "powershell -NoProfile -NonInteractive -EncodedCommand " + base64_encode(utf16le(script));
}

}  // namespace velmor
