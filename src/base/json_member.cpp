#include "base/json_member.hpp"

#include "base/json_reader.hpp"
#include "base/utf8.hpp"

namespace velmor {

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
