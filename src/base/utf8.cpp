#include "base/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velmor {
namespace {

struct Decoded {
  char32_t cp;        // the scalar value, or U+FFFD when the sequence is ill-formed
  std::size_t bytes;  // bytes of the character, or of the maximal ill-formed part (at least 1)
  bool ok;
};

// Decodes one character by the table of well-formed byte sequences: the lead byte fixes the
// length and the range allowed for the second byte, which is what excludes overlong forms,
// surrogates and values above U+10FFFF.
Decoded decode_one(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    if (pos + i >= s.size()) return {kReplacementCharacter, i, false};
    const unsigned char b = byte(i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {kReplacementCharacter, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length, true};
}

}  // namespace

std::optional<std::u32string> utf8_decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_one(text, pos);
    if (!d.ok) return std::nullopt;
    out += d.cp;
    pos += d.bytes;
  }
  return out;
}

bool utf8_valid(std::string_view text) {
  return utf8_first_invalid(text) == std::string_view::npos;
}

std::size_t utf8_first_invalid(std::string_view text) {
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Long texts are mostly ASCII: skip it eight bytes at a time.
    while (pos + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= n) break;
    const Decoded d = decode_one(text, pos);
    if (!d.ok) return pos;
    pos += d.bytes;
  }
  return std::string_view::npos;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) utf8_next(text, pos);
  return count;
}

std::size_t utf8_byte_offset(std::string_view text, std::size_t char_index) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_index && pos < text.size(); ++i) utf8_next(text, pos);
  return pos;
}

std::size_t utf8_char_index(std::string_view text, std::size_t byte_offset) {
  std::size_t index = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8_next(text, pos);
    if (pos > byte_offset) break;
    ++index;
  }
  return index;
}

void utf8_append(std::string& out, char32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf8_encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) utf8_append(out, cp);
  return out;
}

char32_t utf8_next(std::string_view text, std::size_t& byte_pos) {
  if (byte_pos >= text.size()) return kReplacementCharacter;
  const Decoded d = decode_one(text, byte_pos);
  byte_pos += d.ok ? d.bytes : 1;
  return d.cp;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_one(text, pos);
    if (d.ok)
      out.append(text.substr(pos, d.bytes));
    else
      utf8_append(out, kReplacementCharacter);
    pos += d.bytes;
  }
  return out;
}

std::string escape_for_terminal(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode_one(text, pos);
    if (!d.ok) {
      const auto byte = static_cast<unsigned char>(text[pos]);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
      pos += 1;
      continue;
    }
    const bool control = (d.cp < 0x20 && d.cp != U'\t') || (d.cp >= 0x7F && d.cp <= 0x9F);
    if (control) {
      out += "\\u{";
      if (d.cp >= 0x10) out += kHex[d.cp >> 4];
      out += kHex[d.cp & 0xF];
      out += '}';
    } else {
      out.append(text.substr(pos, d.bytes));
    }
    pos += d.bytes;
  }
  return out;
}

}  // namespace velmor
