/*
 * Converts between bytes and padded Base64 text. The encoder sizes its output first and then
 * writes through a pointer; the decoder takes whole groups of four in a fast loop and treats a
 * padded last group separately. Both directions rest on one alphabet, from which the reverse table
 * is computed at compile time.
 */
#include "base/base64.hpp"

#include <array>

namespace velmor {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's six bits, or kNotBase64.
constexpr std::uint8_t kNotBase64 = 0xFF;
// `A` gives 0 and `/` gives 63. Bytes outside the alphabet, `=` among them, keep 0xFF.
constexpr std::array<std::uint8_t, 256> kSextets = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotBase64);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}();

// Printable ASCII is shown as itself and other bytes by number, so a newline reads as `byte 10`.
// `at` must lie inside the text.
Error not_base64(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::string shown = byte >= 0x20 && byte < 0x7F ? "`" + std::string(1, text[at]) + "`"
                                                        : "byte " + std::to_string(byte);
  return Error("not Base64: " + shown + " at position " + std::to_string(at));
}

}  // namespace

int base64_digit(char c) {
  // The cast matters where char is signed: a byte above 127 would otherwise be a negative index.
  const std::uint8_t sextet = kSextets[static_cast<unsigned char>(c)];
  return sextet == kNotBase64 ? -1 : sextet;
}

void base64_encode_append(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  // Each started group of three bytes takes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* next = out.data() + start;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The three bytes of `Man` form 0x4D616E, whose six-bit parts 19, 22, 5 and 46 are written as
    // `TWFu`.
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    *next++ = kAlphabet[(n >> 18) & 63];
    *next++ = kAlphabet[(n >> 12) & 63];
    *next++ = kAlphabet[(n >> 6) & 63];
    *next++ = kAlphabet[n & 63];
  }
  const std::size_t left = bytes.size() - i;
  if (left > 0) {
    // One or two bytes remain, and the missing ones count as zero bits: `M` becomes `TQ==` and
    // `Ma` becomes `TWE=`.
    std::uint32_t n = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (left == 2) n |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    *next++ = kAlphabet[(n >> 18) & 63];
    *next++ = kAlphabet[(n >> 12) & 63];
    *next++ = left == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    *next = '=';
  }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64_encode_append(out, bytes);
  return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // The reads below depend on this: nonempty text has at least four characters, and each group is
  // complete.
  if (text.size() % 4 != 0) {
    return Error("not Base64: " + std::to_string(text.size()) +
                 " characters, and Base64 comes in groups of 4");
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // `TWE=` has one padding character and gives 4 / 4 * 3 - 1 = 2 bytes. Empty text gives an empty
  // result.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 - padding);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* to = out.data();
  // The groups before a padded last one. Every sextet is below 64, so a character outside the
  // alphabet shows in the high bits of the four or-ed together.
  const std::size_t whole = padding > 0 ? text.size() - 4 : text.size();
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint32_t a = kSextets[in[i]];
    const std::uint32_t b = kSextets[in[i + 1]];
    const std::uint32_t c = kSextets[in[i + 2]];
    const std::uint32_t d = kSextets[in[i + 3]];
    if (((a | b | c | d) & 0xC0) != 0) {
      // One of the four is known to be bad, so the search needs no end test and reports the first
      // one. A `=` before the last group is caught here too.
      for (std::size_t at = i;; ++at)
        if (kSextets[in[at]] == kNotBase64) return not_base64(text, at);
    }
    const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
    to[0] = static_cast<std::uint8_t>(n >> 16);
    to[1] = static_cast<std::uint8_t>(n >> 8);
    to[2] = static_cast<std::uint8_t>(n);
    to += 3;
  }
  if (padding > 0) {
    std::uint32_t n = 0;
    // Reads the two or three real characters, shifted by 18, 12 and 6 bits to the places they have
    // in a full group.
    for (std::size_t k = 0; k < 4 - padding; ++k) {
      const std::uint32_t sextet = kSextets[in[whole + k]];
      if (sextet == kNotBase64) return not_base64(text, whole + k);
      n |= sextet << (18 - 6 * k);
    }
    to[0] = static_cast<std::uint8_t>(n >> 16);
    if (padding == 1) to[1] = static_cast<std::uint8_t>(n >> 8);
  }
  return out;
}

}  // namespace velmor
