#include "base/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/utf8.hpp"

namespace velmor {

bool JsonReader::text(std::string_view& raw, bool& escaped) {
  if (!take('"')) return false;
  const char* start = at_;
  escaped = false;
  for (;;) {
    skip_plain_words();
    while (at_ < end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++at_;
    }
    if (at_ == end_) return false;
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      raw = std::string_view(start, static_cast<std::size_t>(at_ - start));
      ++at_;
      return true;
    }
    if (c < 0x20) return false;
    if (c == '\\') {
      escaped = true;
      if (!escape()) return false;
    } else if (!utf8_sequence()) {
      return false;
    }
  }
}

bool JsonReader::text(std::string& out) {
  if (!take('"')) return false;
  out.clear();
  // One pass: plain runs are copied whole, escapes undone and other UTF-8 checked as they come.
  for (;;) {
    const char* run = at_;
    skip_plain_words();
    while (at_ < end_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++at_;
    }
    out.append(run, static_cast<std::size_t>(at_ - run));
    if (at_ == end_) return false;
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c < 0x20) return false;
    const char* start = at_;
    if (c == '\\') {
      if (!escape()) return false;
      undo_escape(start, out);
    } else {
      if (!utf8_sequence()) return false;
      out.append(start, static_cast<std::size_t>(at_ - start));
    }
  }
}

bool JsonReader::value(int depth) {
  if (at_ == end_) return false;
  switch (*at_) {
    case '{':
    case '[':
      return depth < kJsonReaderDeepest && container(depth);
    case '"': {
      std::string_view raw;
      bool escaped = false;
      return text(raw, escaped);
    }
    case 't':
      return word("true");
    case 'f':
      return word("false");
    case 'n':
      return word("null");
    default:
      return number();
  }
}

bool JsonReader::unsigned_integer(std::uint64_t& out) {
  const char* start = at_;
  std::uint64_t value = 0;
  bool fits = true;
  while (digit()) {
    const auto d = static_cast<std::uint64_t>(*at_ - '0');
    if (value > (UINT64_MAX - d) / 10) fits = false;
    value = value * 10 + d;
    ++at_;
  }
  const bool leading_zero = *start == '0' && at_ - start > 1;
  const bool more = next_is('.') || next_is('e') || next_is('E');
  if (at_ == start || leading_zero || more || !fits) {
    at_ = start;
    return false;
  }
  out = value;
  return true;
}

bool JsonReader::container(int depth) {
  const char close = *at_ == '{' ? '}' : ']';
  ++at_;
  skip_space();
  if (take(close)) return true;
  for (;;) {
    if (close == '}') {
      std::string_view raw;
      bool escaped = false;
      if (!text(raw, escaped)) return false;
      skip_space();
      if (!take(':')) return false;
      skip_space();
    }
    if (!value(depth + 1)) return false;
    skip_space();
    if (take(close)) return true;
    if (!take(',')) return false;
    skip_space();
  }
}

bool JsonReader::word(std::string_view expected) {
  if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
      std::string_view(at_, expected.size()) != expected)
    return false;
  at_ += expected.size();
  return true;
}

bool JsonReader::digits() {
  if (!digit()) return false;
  while (digit()) ++at_;
  return true;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, and finite as a double.
bool JsonReader::number() {
  const char* start = at_;
  take('-');
  if (take('0')) {
    if (digit()) return false;
  } else if (!digits()) {
    return false;
  }
  bool whole = true;
  if (take('.')) {
    whole = false;
    if (!digits()) return false;
  }
  if (next_is('e') || next_is('E')) {
    ++at_;
    whole = false;
    if (!take('+')) take('-');
    if (!digits()) return false;
  }
  // Whole numbers of up to 18 digits fit a 64-bit integer; the rest are read as doubles.
  if (whole && at_ - start <= 18) return true;
  double parsed = 0;
  const std::from_chars_result read = std::from_chars(start, at_, parsed);
  return read.ec == std::errc() && read.ptr == at_ && std::isfinite(parsed);
}

// Passes over eight bytes at a time while none of them is a quote, a backslash, a control
// character or above 0x7F: the bulk of a long text such as a picture's Base64.
void JsonReader::skip_plain_words() {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  auto has_zero_byte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  while (end_ - at_ >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at_, sizeof word);
    const std::uint64_t stops = (word & kHighs) | has_zero_byte(word ^ (kOnes * '"')) |
                                has_zero_byte(word ^ (kOnes * '\\')) |
                                ((word - kOnes * 0x20) & ~word & kHighs);
    if (stops != 0) return;
    at_ += 8;
  }
}

bool JsonReader::hex_digit(char c, std::uint32_t& value) {
  if (c >= '0' && c <= '9') {
    value = value * 16 + static_cast<std::uint32_t>(c - '0');
  } else if (c >= 'a' && c <= 'f') {
    value = value * 16 + static_cast<std::uint32_t>(c - 'a' + 10);
  } else if (c >= 'A' && c <= 'F') {
    value = value * 16 + static_cast<std::uint32_t>(c - 'A' + 10);
  } else {
    return false;
  }
  return true;
}

// Appends what the checked escape at `at` stands for.
void JsonReader::undo_escape(const char* at, std::string& out) {
  auto unit_at = [](const char* digits) {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) hex_digit(digits[i], unit);
    return unit;
  };
  switch (at[1]) {
    case 'b':
      out += '\b';
      return;
    case 'f':
      out += '\f';
      return;
    case 'n':
      out += '\n';
      return;
    case 'r':
      out += '\r';
      return;
    case 't':
      out += '\t';
      return;
    case 'u': {
      std::uint32_t unit = unit_at(at + 2);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(at + 8) - 0xDC00);
      }
      utf8_append(out, static_cast<char32_t>(unit));
      return;
    }
    default:  // " \ /
      out += at[1];
  }
}

// Four hex digits after "\u".
bool JsonReader::unicode_escape(std::uint32_t& unit) {
  if (end_ - at_ < 6 || at_[0] != '\\' || at_[1] != 'u') return false;
  unit = 0;
  for (int i = 2; i < 6; ++i)
    if (!hex_digit(at_[i], unit)) return false;
  at_ += 6;
  return true;
}

// An escape at its backslash; a high surrogate must be followed by a low one.
bool JsonReader::escape() {
  if (end_ - at_ < 2) return false;
  switch (at_[1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      at_ += 2;
      return true;
    case 'u': {
      std::uint32_t unit = 0;
      if (!unicode_escape(unit)) return false;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit < 0xD800 || unit > 0xDBFF) return true;
      std::uint32_t low = 0;
      return unicode_escape(low) && low >= 0xDC00 && low <= 0xDFFF;
    }
    default:
      return false;
  }
}

// One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool JsonReader::utf8_sequence() {
  const auto lead = static_cast<unsigned char>(*at_);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  int more = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  if (end_ - at_ <= more) return false;
  for (int i = 1; i <= more; ++i) {
    const auto c = static_cast<unsigned char>(at_[i]);
    if (c < low || c > high) return false;
    low = 0x80;
    high = 0xBF;
  }
  at_ += more + 1;
  return true;
}

}  // namespace velmor
