// Reads TOML 1.0 text into the document model, keeping every byte: decoration, written forms and
// spans. Only the syntax is judged here; keys defined twice and tables extended wrongly are found
// when the sections are folded into tables (builder.cpp).
#include <algorithm>
#include <charconv>
#include <cstring>

#include "fmt/format.h"
#include "toml/builder.hpp"
#include "toml/document.hpp"
#include "toml/text.hpp"

namespace velmor::toml {
namespace {

struct Fail {};

class Parser {
 public:
  Parser(std::string_view text, TomlError& error) : s_(text), n_(text.size()), error_(error) {}

  bool run(Document& doc);
  void parse_all(Document& doc);

 private:
  std::string_view s_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::size_t depth_ = 0;
  TomlError& error_;

  [[noreturn]] void fail(std::string message, std::size_t start, std::size_t end) {
    error_.message = std::move(message);
    // A span never runs past the text: a fault at the very end has an empty one there.
    start = std::min(start, n_);
    error_.span = Span::of(start, std::clamp(end, start, n_));
    error_.key_path.clear();
    throw Fail{};
  }
  [[noreturn]] void fail_here(std::string message) { fail(std::move(message), p_, p_ + 1); }

  bool at_end() const { return p_ >= n_; }
  char peek(std::size_t k = 0) const { return p_ + k < n_ ? s_[p_ + k] : '\0'; }
  std::string slice(std::size_t a, std::size_t b) const { return std::string(s_.substr(a, b - a)); }

  void skip_ws() {
    while (p_ < n_ && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  // A comment from '#' up to (not including) the line's end.
  void skip_comment() {
    ++p_;
    while (p_ < n_) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '\n') return;
      if (c == '\r') {
        if (peek(1) == '\n') return;
        fail_here("a carriage return must be followed by a line feed");
      }
      if ((c < 0x20 && c != '\t') || c == 0x7f)
        fail_here(fmt::format("control character U+{:04X} is not allowed in a comment", c));
      ++p_;
    }
  }
  // A line end; false when there is none here.
  bool newline() {
    if (p_ < n_ && s_[p_] == '\n') {
      ++p_;
      return true;
    }
    if (p_ + 1 < n_ && s_[p_] == '\r' && s_[p_ + 1] == '\n') {
      p_ += 2;
      return true;
    }
    return false;
  }
  // Spaces, tabs, comments and line ends, as arrays allow between their items.
  void skip_ws_comments_newlines() {
    for (;;) {
      skip_ws();
      if (peek() == '#') skip_comment();
      if (!newline()) {
        if (peek() == '\r') fail_here("a carriage return must be followed by a line feed");
        return;
      }
    }
  }
  // After a value or header: spaces and a comment, then the line's end or the end of the text.
  std::string line_end(std::string& suffix) {
    std::size_t a = p_;
    skip_ws();
    if (peek() == '#') skip_comment();
    suffix = slice(a, p_);
    std::size_t e = p_;
    if (at_end()) return {};
    if (newline()) return slice(e, p_);
    if (peek() == '\r') fail_here("a carriage return must be followed by a line feed");
    std::size_t b = p_;
    while (b < n_ && s_[b] != '\n' && s_[b] != '\r' && s_[b] != ' ' && s_[b] != '\t') ++b;
    fail("expected a newline or a comment after this line's end", p_, b);
  }

  void enter(std::size_t at) {
    if (++depth_ > kMaxNesting)
      fail(fmt::format("arrays and inline tables are nested deeper than {} levels", kMaxNesting),
           at, at + 1);
  }

  void parse_key(Key& key, std::string first_prefix);
  void parse_key_part(KeyPart& part);
  void parse_value(Item& item);
  void parse_basic_string(Item& item);
  void parse_literal_string(Item& item);
  void parse_ml_basic_string(Item& item);
  void parse_ml_literal_string(Item& item);
  void parse_array(Item& item);
  void parse_inline_table(Item& item);
  void parse_scalar_token(Item& item);
  void parse_number(Item& item, std::size_t a, std::size_t b);
  bool parse_datetime(Item& item, std::size_t a, std::size_t& b);
  void parse_header(Section& section);
  // Reads one escape after '\\' into `out`.
  void escape(std::string& out);
  // Checks one character of a string's body at p_ and moves past it.
  void string_char(std::string& out, bool multiline);
};

bool is_bare(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void Parser::parse_key_part(KeyPart& part) {
  std::size_t a = p_;
  char c = peek();
  if (c == '"') {
    if (peek(1) == '"' && peek(2) == '"') fail(" a key cannot be a multi-line string", a, a + 3);
    Item tmp;
    parse_basic_string(tmp);
    part.name = std::move(tmp.text);
  } else if (c == '\'') {
    if (peek(1) == '\'' && peek(2) == '\'') fail("a key cannot be a multi-line string", a, a + 3);
    Item tmp;
    parse_literal_string(tmp);
    part.name = std::move(tmp.text);
  } else if (is_bare(c)) {
    while (p_ < n_ && is_bare(s_[p_])) ++p_;
    part.name = slice(a, p_);
  } else if (at_end() || c == '\n' || c == '\r') {
    fail("expected a key", a, a);
  } else {
    fail("invalid key: expected letters, digits, `_`, `-` or a quoted string", a,
         a + utf8_length(s_, a));
  }
  part.raw = slice(a, p_);
  part.span = Span::of(a, p_);
}

void Parser::parse_key(Key& key, std::string first_prefix) {
  bool first = true;
  for (;;) {
    KeyPart& part = key.emplace_back();
    std::size_t a = p_;
    if (!first) skip_ws();
    part.decor.prefix = first ? std::move(first_prefix) : slice(a, p_);
    first = false;
    parse_key_part(part);
    std::size_t b = p_;
    skip_ws();
    part.decor.suffix = slice(b, p_);
    if (peek() != '.') return;
    ++p_;
    if (key.size() >= kMaxNesting)
      fail(fmt::format("a key has more than {} parts", kMaxNesting), a, p_);
  }
}

void Parser::parse_header(Section& section) {
  std::size_t a = p_;
  bool array = peek(1) == '[';
  p_ += array ? 2 : 1;
  section.type = array ? SectionType::ArrayEntry : SectionType::Table;
  std::size_t b = p_;
  skip_ws();
  parse_key(section.header, slice(b, p_));
  if (peek() != ']' || (array && peek(1) != ']'))
    fail(array ? "expected `]]` to close the array-of-tables header"
               : "expected `]` to close the table header",
         p_, p_ + 1);
  p_ += array ? 2 : 1;
  section.span = Span::of(a, p_);
}

void Parser::escape(std::string& out) {
  std::size_t a = p_;
  ++p_;  // the backslash
  char c = peek();
  switch (c) {
    case 'b':
      out += '\b';
      ++p_;
      return;
    case 't':
      out += '\t';
      ++p_;
      return;
    case 'n':
      out += '\n';
      ++p_;
      return;
    case 'f':
      out += '\f';
      ++p_;
      return;
    case 'r':
      out += '\r';
      ++p_;
      return;
    case '"':
      out += '"';
      ++p_;
      return;
    case '\\':
      out += '\\';
      ++p_;
      return;
    case 'u':
    case 'U': {
      std::size_t digits = c == 'u' ? 4 : 8;
      ++p_;
      std::uint32_t cp = 0;
      for (std::size_t i = 0; i < digits; ++i) {
        char h = peek();
        int v = (h >= '0' && h <= '9')   ? h - '0'
                : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                         : -1;
        if (v < 0) fail("invalid unicode escape: expected hexadecimal digits", a, p_ + 1);
        cp = cp * 16 + static_cast<std::uint32_t>(v);
        ++p_;
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        fail("invalid unicode escape: not a Unicode scalar value", a, p_);
      append_utf8(out, cp);
      return;
    }
    default:
      fail("invalid escape sequence", a, p_ + (at_end() ? 0 : utf8_length(s_, p_)));
  }
}

void Parser::string_char(std::string& out, bool multiline) {
  unsigned char c = static_cast<unsigned char>(s_[p_]);
  if (c == '\n' || c == '\r') {
    if (!multiline) fail_here("a string on one line cannot hold a line end");
    if (c == '\r' && peek(1) != '\n')
      fail_here("a carriage return must be followed by a line feed");
    if (c == '\r') {
      out += "\r\n";
      p_ += 2;
    } else {
      out += '\n';
      ++p_;
    }
    return;
  }
  if ((c < 0x20 && c != '\t') || c == 0x7f)
    fail_here(fmt::format("control character U+{:04X} must be escaped in a string", c));
  out += static_cast<char>(c);
  ++p_;
}

void Parser::parse_basic_string(Item& item) {
  std::size_t a = p_++;
  // Fast path: copy runs of plain characters at once.
  for (;;) {
    std::size_t b = p_;
    while (p_ < n_) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"' || c == '\\' || (c < 0x20 && c != '\t') || c == 0x7f) break;
      ++p_;
    }
    item.text.append(s_.data() + b, p_ - b);
    if (at_end()) fail("unterminated string: expected `\"`", a, p_);
    char c = s_[p_];
    if (c == '"') break;
    if (c == '\\')
      escape(item.text);
    else
      string_char(item.text, false);
  }
  ++p_;
  item.kind = Kind::String;
  item.span = Span::of(a, p_);
}

void Parser::parse_literal_string(Item& item) {
  std::size_t a = p_++;
  std::size_t b = p_;
  while (p_ < n_ && s_[p_] != '\'') {
    unsigned char c = static_cast<unsigned char>(s_[p_]);
    if (c == '\n' || c == '\r') fail("unterminated string: expected `'`", a, p_);
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      fail_here(fmt::format("control character U+{:04X} is not allowed in a literal string", c));
    ++p_;
  }
  if (at_end()) fail("unterminated string: expected `'`", a, p_);
  item.text.assign(s_.data() + b, p_ - b);
  ++p_;
  item.kind = Kind::String;
  item.span = Span::of(a, p_);
}

void Parser::parse_ml_basic_string(Item& item) {
  std::size_t a = p_;
  p_ += 3;
  newline();  // a line end right after the opening quotes is not part of the string
  for (;;) {
    if (at_end()) fail("unterminated multi-line string: expected `\"\"\"`", a, p_);
    char c = s_[p_];
    if (c == '"' && peek(1) == '"' && peek(2) == '"') {
      // Up to two more quotes belong to the string.
      std::size_t q = 3;
      while (q < 5 && peek(q) == '"') ++q;
      if (peek(q) == '"') fail("too many quotes at the end of a multi-line string", p_, p_ + q + 1);
      item.text.append(q - 3, '"');
      p_ += q;
      break;
    }
    if (c == '\\') {
      // A backslash at a line's end trims the line end and the white space after it.
      std::size_t k = p_ + 1;
      while (k < n_ && (s_[k] == ' ' || s_[k] == '\t')) ++k;
      if (k < n_ && (s_[k] == '\n' || (s_[k] == '\r' && k + 1 < n_ && s_[k + 1] == '\n'))) {
        p_ = k;
        for (;;) {
          skip_ws();
          if (!newline()) break;
        }
        continue;
      }
      escape(item.text);
      continue;
    }
    string_char(item.text, true);
  }
  item.kind = Kind::String;
  item.span = Span::of(a, p_);
}

void Parser::parse_ml_literal_string(Item& item) {
  std::size_t a = p_;
  p_ += 3;
  newline();
  for (;;) {
    if (at_end()) fail("unterminated multi-line string: expected `'''`", a, p_);
    char c = s_[p_];
    if (c == '\'' && peek(1) == '\'' && peek(2) == '\'') {
      std::size_t q = 3;
      while (q < 5 && peek(q) == '\'') ++q;
      if (peek(q) == '\'')
        fail("too many quotes at the end of a multi-line string", p_, p_ + q + 1);
      item.text.append(q - 3, '\'');
      p_ += q;
      break;
    }
    string_char(item.text, true);
  }
  item.kind = Kind::String;
  item.span = Span::of(a, p_);
}

void Parser::parse_array(Item& item) {
  std::size_t a = p_;
  enter(a);
  ++p_;
  item.kind = Kind::Array;
  for (;;) {
    std::size_t b = p_;
    skip_ws_comments_newlines();
    if (at_end()) fail("unterminated array: expected `]`", a, a + 1);
    if (peek() == ']') {
      item.trailing = slice(b, p_);
      ++p_;
      break;
    }
    if (peek() == ',')
      fail(item.items.empty() ? "expected a value before `,`" : "expected a value between commas",
           p_, p_ + 1);
    Item& element = item.items.emplace_back();
    element.decor.prefix = slice(b, p_);
    parse_value(element);
    std::size_t c = p_;
    skip_ws_comments_newlines();
    element.decor.suffix = slice(c, p_);
    if (peek() == ',') {
      ++p_;
      std::size_t d = p_;
      skip_ws_comments_newlines();
      if (peek() == ']') {
        item.trailing_comma = true;
        item.trailing = slice(d, p_);
        ++p_;
        break;
      }
      p_ = d;
      continue;
    }
    if (peek() == ']') {
      ++p_;
      break;
    }
    if (at_end()) fail("unterminated array: expected `]`", a, a + 1);
    fail("expected `,` or `]` after an array item", p_, p_ + utf8_length(s_, p_));
  }
  item.span = Span::of(a, p_);
  --depth_;
}

void Parser::parse_inline_table(Item& item) {
  std::size_t a = p_;
  enter(a);
  ++p_;
  item.kind = Kind::Table;
  std::size_t b = p_;
  skip_ws();
  if (peek() == '}') {
    item.trailing = slice(b, p_);
    ++p_;
  } else {
    for (;;) {
      Entry& entry = item.entries.emplace_back();
      if (peek() == '\n' || peek() == '\r') fail_here("an inline table must stand on one line");
      if (peek() == '}') fail_here("a trailing comma is not allowed in an inline table");
      parse_key(entry.key, slice(b, p_));
      if (peek() != '=') fail("expected `=` after the key", p_, p_ + 1);
      ++p_;
      std::size_t c = p_;
      skip_ws();
      entry.value.decor.prefix = slice(c, p_);
      parse_value(entry.value);
      std::size_t d = p_;
      skip_ws();
      entry.value.decor.suffix = slice(d, p_);
      if (peek() == ',') {
        ++p_;
        b = p_;
        skip_ws();
        continue;
      }
      if (peek() == '}') {
        ++p_;
        break;
      }
      if (peek() == '\n' || peek() == '\r') fail_here("an inline table must stand on one line");
      if (at_end()) fail("unterminated inline table: expected `}`", a, a + 1);
      fail("expected `,` or `}` in an inline table", p_, p_ + utf8_length(s_, p_));
    }
  }
  item.span = Span::of(a, p_);
  --depth_;
}

void Parser::parse_value(Item& item) {
  std::size_t a = p_;
  char c = peek();
  switch (c) {
    case '"':
      if (peek(1) == '"' && peek(2) == '"')
        parse_ml_basic_string(item);
      else
        parse_basic_string(item);
      break;
    case '\'':
      if (peek(1) == '\'' && peek(2) == '\'')
        parse_ml_literal_string(item);
      else
        parse_literal_string(item);
      break;
    case '[':
      parse_array(item);
      return;
    case '{':
      parse_inline_table(item);
      return;
    default:
      if (at_end() || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}')
        fail("expected a value", a, a);
      parse_scalar_token(item);
      return;
  }
  item.raw = slice(a, p_);
}

void Parser::parse_scalar_token(Item& item) {
  std::size_t a = p_;
  std::size_t b = a;
  while (b < n_) {
    char c = s_[b];
    if (c == ' ' || c == '\t' || c == ',' || c == ']' || c == '}' || c == '#' || c == '\n' ||
        c == '\r' || c == '=' || c == '[' || c == '{')
      break;
    ++b;
  }
  if (b == a) fail("expected a value", a, a + utf8_length(s_, a));
  std::string_view t = s_.substr(a, b - a);
  if (t == "true" || t == "false") {
    item.kind = Kind::Boolean;
    item.boolean = t == "true";
  } else if (t == "inf" || t == "+inf" || t == "-inf" || t == "nan" || t == "+nan" || t == "-nan") {
    item.kind = Kind::Float;
    double v = t.back() == 'f' ? std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::quiet_NaN();
    item.number = t[0] == '-' ? -v : v;
  } else if ((t.size() >= 5 && t[4] == '-' && is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2]) &&
              is_digit(t[3])) ||
             (t.size() >= 3 && t[2] == ':' && is_digit(t[0]) && is_digit(t[1]))) {
    if (!parse_datetime(item, a, b)) fail("invalid date-time", a, b);
  } else {
    parse_number(item, a, b);
  }
  p_ = b;
  item.raw = slice(a, b);
  item.span = Span::of(a, b);
}

// Digits with single underscores between them; `digit` tells which characters are digits.
template <typename F>
bool digits_with_underscores(std::string_view t, F digit, std::string& out) {
  if (t.empty() || !digit(t.front()) || !digit(t.back())) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '_') {
      if (!digit(t[i + 1])) return false;  // t.back() is a digit, so i + 1 is in range
      continue;
    }
    if (!digit(t[i])) return false;
    out += t[i];
  }
  return true;
}

void Parser::parse_number(Item& item, std::size_t a, std::size_t b) {
  std::string_view t = s_.substr(a, b - a);
  std::string digits;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'o' || t[1] == 'b')) {
    int base = t[1] == 'x' ? 16 : t[1] == 'o' ? 8 : 2;
    auto digit = [base](char c) {
      if (base == 16) return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      return c >= '0' && c < static_cast<char>('0' + base);
    };
    if (!digits_with_underscores(t.substr(2), digit, digits)) fail("invalid integer", a, b);
    std::uint64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    if (r.ec != std::errc() || v > static_cast<std::uint64_t>(INT64_MAX))
      fail("integer out of range: it does not fit 64 bits", a, b);
    item.kind = Kind::Integer;
    item.integer = static_cast<std::int64_t>(v);
    return;
  }
  std::size_t i = 0;
  if (t[0] == '+' || t[0] == '-') {
    if (t[0] == '-') digits += '-';
    i = 1;
  }
  std::size_t int_end = i;
  while (int_end < t.size() && (is_digit(t[int_end]) || t[int_end] == '_')) ++int_end;
  std::string_view int_part = t.substr(i, int_end - i);
  if (!digits_with_underscores(int_part, is_digit, digits))
    fail(int_end == t.size() ? "invalid integer" : "invalid float", a, b);
  if (int_part.size() > 1 && int_part[0] == '0')
    fail("leading zeros are not allowed in a decimal number", a, b);
  if (int_end == t.size()) {
    std::int64_t v = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc()) fail("integer out of range: it does not fit 64 bits", a, b);
    item.kind = Kind::Integer;
    item.integer = v;
    return;
  }
  std::size_t k = int_end;
  if (t[k] == '.') {
    digits += '.';
    std::size_t f = k + 1;
    std::size_t e = f;
    while (e < t.size() && (is_digit(t[e]) || t[e] == '_')) ++e;
    if (!digits_with_underscores(t.substr(f, e - f), is_digit, digits))
      fail("invalid float: expected digits after the decimal point", a, b);
    k = e;
  }
  if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
    digits += 'e';
    std::size_t f = k + 1;
    if (f < t.size() && (t[f] == '+' || t[f] == '-')) digits += t[f++];
    if (!digits_with_underscores(t.substr(f), is_digit, digits))
      fail("invalid float: expected digits in the exponent", a, b);
    k = t.size();
  }
  if (k != t.size()) fail("invalid number", a, b);
  double v = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large gives infinity's neighbour; too small a zero: follow the IEEE rounding.
    v = std::strtod(digits.c_str(), nullptr);
  } else if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) {
    fail("invalid float", a, b);
  }
  item.kind = Kind::Float;
  item.number = v;
}

int two(std::string_view t, std::size_t i) {
  if (i + 2 > t.size() || !is_digit(t[i]) || !is_digit(t[i + 1])) return -1;
  return (t[i] - '0') * 10 + (t[i + 1] - '0');
}

bool valid_time(std::string_view t, std::size_t i, std::size_t& end) {
  int h = two(t, i), m = -1, sec = -1;
  if (h < 0 || i + 2 >= t.size() || t[i + 2] != ':') return false;
  m = two(t, i + 3);
  if (m < 0 || i + 5 >= t.size() || t[i + 5] != ':') return false;
  sec = two(t, i + 6);
  if (sec < 0 || h > 23 || m > 59 || sec > 60) return false;
  std::size_t k = i + 8;
  if (k < t.size() && t[k] == '.') {
    std::size_t f = k + 1;
    while (f < t.size() && is_digit(t[f])) ++f;
    if (f == k + 1) return false;
    k = f;
  }
  end = k;
  return true;
}

bool Parser::parse_datetime(Item& item, std::size_t a, std::size_t& b) {
  std::string_view t = s_.substr(a, b - a);
  std::size_t end = 0;
  if (t.size() >= 3 && t[2] == ':') {
    if (!valid_time(t, 0, end) || end != t.size()) return false;
    item.kind = Kind::LocalTime;
    item.text = std::string(t);
    return true;
  }
  if (t.size() < 10 || !is_digit(t[1]) || !is_digit(t[2]) || !is_digit(t[3]) || t[7] != '-')
    return false;
  int year = two(t, 0) * 100 + two(t, 2), month = two(t, 5), day = two(t, 8);
  if (two(t, 0) < 0 || two(t, 2) < 0 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return false;
  if (t.size() == 10) {
    // A space may separate the date from a time: `1979-05-27 07:32:00`.
    if (b + 3 < n_ && s_[b] == ' ' && is_digit(s_[b + 1]) && is_digit(s_[b + 2]) &&
        s_[b + 3] == ':') {
      std::size_t e = b + 1;
      while (e < n_ && (is_digit(s_[e]) || s_[e] == ':' || s_[e] == '.' || s_[e] == 'Z' ||
                        s_[e] == 'z' || s_[e] == '+' || s_[e] == '-'))
        ++e;
      b = e;
      t = s_.substr(a, b - a);
    } else {
      item.kind = Kind::LocalDate;
      item.text = std::string(t);
      return true;
    }
  }
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!valid_time(t, 11, end)) return false;
  if (end == t.size()) {
    item.kind = Kind::LocalDateTime;
  } else if ((t[end] == 'Z' || t[end] == 'z') && end + 1 == t.size()) {
    item.kind = Kind::OffsetDateTime;
  } else if (t[end] == '+' || t[end] == '-') {
    int oh = two(t, end + 1);
    if (oh < 0 || oh > 23 || end + 3 >= t.size() || t[end + 3] != ':') return false;
    int om = two(t, end + 4);
    if (om < 0 || om > 59 || end + 6 != t.size()) return false;
    item.kind = Kind::OffsetDateTime;
  } else {
    return false;
  }
  item.text = std::string(t);
  return true;
}

bool Parser::run(Document& doc) {
  try {
    parse_all(doc);
  } catch (const Fail&) {
    return false;
  }
  return true;
}

void Parser::parse_all(Document& doc) {
  if (n_ > kMaxDocumentBytes)
    fail(fmt::format("the document is {} bytes long; at most {} bytes are read", n_,
                     kMaxDocumentBytes),
         0, 0);
  if (std::size_t bad = first_invalid_utf8(s_); bad != std::string_view::npos)
    fail("invalid UTF-8", bad, bad + 1);
  auto& sections = doc.sections();
  std::size_t pending = 0;  // where the decoration of the next piece begins
  {
    while (!at_end()) {
      skip_ws();
      char c = peek();
      if (c == '#') {
        skip_comment();
        if (!at_end() && !newline()) fail_here("a carriage return must be followed by a line feed");
        continue;
      }
      if (newline() || at_end()) continue;
      if (c == '\r') fail_here("a carriage return must be followed by a line feed");
      if (c == '[') {
        Section& section = sections.emplace_back();
        section.prefix = slice(pending, p_);
        parse_header(section);
        section.eol = line_end(section.suffix);
        pending = p_;
        continue;
      }
      Entry& entry = sections.back().entries.emplace_back();
      std::string prefix = slice(pending, p_);
      parse_key(entry.key, std::move(prefix));
      if (peek() != '=') {
        std::size_t k = p_;
        fail("expected `=` after the key", k, k + (at_end() ? 0 : utf8_length(s_, k)));
      }
      ++p_;
      std::size_t v = p_;
      skip_ws();
      entry.value.decor.prefix = slice(v, p_);
      parse_value(entry.value);
      std::string suffix;
      entry.eol = line_end(suffix);
      entry.value.decor.suffix = std::move(suffix);
      pending = p_;
    }
  }
  doc.trailing() = slice(pending, n_);
}

}  // namespace

bool parse_syntax(std::string_view text, Document& doc, TomlError& error) {
  Parser parser(text, error);
  doc.size_hint_ = text.size();
  return parser.run(doc);
}

std::optional<Document> Document::parse(std::string_view text, TomlError& error) {
  Document doc;
  if (!parse_syntax(text, doc, error)) return std::nullopt;
  if (!check_document(doc, error)) return std::nullopt;
  return doc;
}

Result<Document> parse_document(std::string_view text) {
  TomlError error;
  auto doc = Document::parse(text, error);
  if (!doc) return to_error(text, error, ErrorKind::TomlDocument);
  return std::move(*doc);
}

}  // namespace velmor::toml
