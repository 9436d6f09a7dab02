#include "base/json_member.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "base/utf8.hpp"

namespace velmor {
namespace {

constexpr int kDeepest = 256;

// Reads one JSON value after another from the front of a text; every read answers false at the
// first byte that is not JSON.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return at_ == end_; }
  bool next_is(char c) const { return at_ < end_ && *at_ == c; }
  bool take(char c) {
    if (!next_is(c)) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  // A text at the opening quote: `raw` is what stands between the quotes, `escaped` whether
  // that holds an escape.
  bool text(std::string_view& raw, bool& escaped) {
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

  // Any value; false too when it nests deeper than kDeepest, which is left undecided.
  bool value(int depth) {
    if (at_ == end_) return false;
    switch (*at_) {
      case '{':
      case '[':
        return depth < kDeepest && container(depth);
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

 private:
  bool container(int depth) {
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

  bool word(std::string_view expected) {
    if (static_cast<std::size_t>(end_ - at_) < expected.size() ||
        std::string_view(at_, expected.size()) != expected)
      return false;
    at_ += expected.size();
    return true;
  }

  bool digit() const { return at_ < end_ && *at_ >= '0' && *at_ <= '9'; }
  bool digits() {
    if (!digit()) return false;
    while (digit()) ++at_;
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, and finite as a double.
  bool number() {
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
  void skip_plain_words() {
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

  static bool hex_digit(char c, std::uint32_t& value) {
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
  // Four hex digits after "\u".
  bool unicode_escape(std::uint32_t& unit) {
    if (end_ - at_ < 6 || at_[0] != '\\' || at_[1] != 'u') return false;
    unit = 0;
    for (int i = 2; i < 6; ++i)
      if (!hex_digit(at_[i], unit)) return false;
    at_ += 6;
    return true;
  }
  // An escape at its backslash; a high surrogate must be followed by a low one.
  bool escape() {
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
  bool utf8_sequence() {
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

  const char* at_;
  const char* end_;
};

}  // namespace

JsonMember scan_json_member(std::string_view document, std::string_view key) {
  const JsonMember undecided{};
  JsonReader reader(document);
  reader.skip_space();
  JsonMember found{JsonMemberKind::not_object, {}, false};
  if (!reader.next_is('{')) {
    if (!reader.value(0)) return undecided;
  } else {
    found.kind = JsonMemberKind::missing;
    reader.take('{');
    reader.skip_space();
    if (!reader.take('}')) {
      for (;;) {
        std::string_view name;
        bool escaped = false;
        if (!reader.text(name, escaped) || escaped) return undecided;
        reader.skip_space();
        if (!reader.take(':')) return undecided;
        reader.skip_space();
        if (name == key && reader.next_is('"')) {
          found.kind = JsonMemberKind::text;
          if (!reader.text(found.raw, found.escaped)) return undecided;
        } else {
          if (!reader.value(1)) return undecided;
          if (name == key) found = {JsonMemberKind::not_text, {}, false};
        }
        reader.skip_space();
        if (reader.take('}')) break;
        if (!reader.take(',')) return undecided;
        reader.skip_space();
      }
    }
  }
  reader.skip_space();
  return reader.at_end() ? found : undecided;
}

bool read_json_string(std::string_view text, std::size_t& pos, std::string& out) {
  auto hex4 = [&](char32_t& unit) {
    if (pos + 4 > text.size()) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text[pos++];
      unit <<= 4;
      if (c >= '0' && c <= '9') {
        unit |= static_cast<char32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        unit |= static_cast<char32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        unit |= static_cast<char32_t>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  };
  while (pos < text.size()) {
    // The bytes up to the next quote, backslash or control character, in one piece.
    const std::size_t run = pos;
    while (pos < text.size() && text[pos] != '"' && text[pos] != '\\' &&
           static_cast<unsigned char>(text[pos]) >= 0x20)
      ++pos;
    out.append(text.substr(run, pos - run));
    if (pos == text.size()) return false;
    const char c = text[pos++];
    if (c == '"') return true;
    if (c != '\\') return false;
    if (pos >= text.size()) return false;
    const char e = text[pos++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        char32_t unit = 0;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          char32_t low = 0;
          if (pos + 2 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return false;
          pos += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8_append(out, unit);
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

std::string JsonMember::text() const {
  if (!escaped) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t pos = 0;
  (void)read_json_string(std::string_view(raw.data(), raw.size() + 1), pos, out);
  return out;
}

}  // namespace velmor
