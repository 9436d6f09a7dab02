#include "toml/lexer.hpp"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/utf8.hpp"
#include "fmt/format.h"
#include "toml/document.hpp"
#include "toml/text.hpp"

namespace velmor::toml {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_control(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7f;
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

// The characters that end a bare value.
struct TokenEnds {
  bool is[256] = {};
  constexpr TokenEnds() {
    for (char c : std::string_view(" \t,]}#\n\r=[{")) is[static_cast<unsigned char>(c)] = true;
  }
};
constexpr TokenEnds kTokenEnds{};

}  // namespace

void Lexer::fail(std::string message, std::size_t start, std::size_t end) {
  // A span never runs past the text: a fault at the very end has an empty one there.
  start = std::min(start, n_);
  throw SyntaxFault{syntax_error(std::move(message), Span::of(start, std::clamp(end, start, n_)))};
}

void Lexer::fail_carriage_return() {
  fail_here("a carriage return must be followed by a line feed");
}

void Lexer::check_text() {
  if (n_ > kMaxDocumentBytes)
    fail(fmt::format("the document is {} bytes long; at most {} bytes are read", n_,
                     kMaxDocumentBytes),
         0, 0);
  if (std::size_t bad = first_invalid_utf8(s_); bad != std::string_view::npos)
    fail("invalid UTF-8", bad, bad + 1);
  // Editors on some systems start a UTF-8 file with a byte-order mark: it is passed over, and
  // an edited document keeps it before its first line.
  if (s_.starts_with("\xEF\xBB\xBF")) p_ = 3;
}

void Lexer::skip_comment() {
  ++p_;
  while (p_ < n_) {
    unsigned char c = static_cast<unsigned char>(s_[p_]);
    if (c == '\n') return;
    if (c == '\r') {
      if (peek(1) == '\n') return;
      fail_carriage_return();
    }
    if (is_control(c))
      fail_here(fmt::format("control character U+{:04X} is not allowed in a comment", c));
    ++p_;
  }
}

std::size_t Lexer::line_end() {
  skip_ws();
  if (p_ < n_ && s_[p_] == '#') skip_comment();
  std::size_t e = p_;
  if (at_end() || newline()) return e;
  if (peek() == '\r') fail_carriage_return();
  std::size_t b = p_;
  while (b < n_ && s_[b] != '\n' && s_[b] != '\r' && s_[b] != ' ' && s_[b] != '\t') ++b;
  fail("expected a newline or a comment after this line's end", p_, b);
}

void Lexer::check_array_item_start(std::size_t open, bool first) {
  if (at_end()) fail("unterminated array: expected `]`", open, open + 1);
  if (peek() == ',') {
    fail(first ? "expected a value before `,`" : "expected a value between commas", p_, p_ + 1);
  }
}

void Lexer::close_array(std::size_t open) {
  if (peek() == ']') {
    ++p_;
    return;
  }
  if (at_end()) fail("unterminated array: expected `]`", open, open + 1);
  fail("expected `,` or `]` after an array item", p_, p_ + utf8_length(s_, p_));
}

void Lexer::close_inline_table(std::size_t open) {
  if (peek() == '}') {
    ++p_;
    return;
  }
  if (peek() == '\n' || peek() == '\r') fail_here("an inline table must stand on one line");
  if (at_end()) fail("unterminated inline table: expected `}`", open, open + 1);
  fail("expected `,` or `}` in an inline table", p_, p_ + utf8_length(s_, p_));
}

void Lexer::fail_missing_equals() {
  fail("expected `=` after the key", p_, p_ + (at_end() ? 0 : utf8_length(s_, p_)));
}

void Lexer::enter(std::size_t at) {
  if (++depth_ > kMaxNesting)
    fail(fmt::format("arrays and inline tables are nested deeper than {} levels", kMaxNesting), at,
         at + 1);
}

std::string_view Lexer::key_name(std::string& scratch) {
  std::size_t a = p_;
  char c = peek();
  if (c == '"') {
    if (triple('"')) fail("a key cannot be a multi-line string", a, a + 3);
    // Most quoted keys hold no escapes: their name is the text between the quotes.
    std::size_t k = a + 1;
    while (k < n_) {
      unsigned char ch = static_cast<unsigned char>(s_[k]);
      if (ch == '"' || ch == '\\' || is_control(ch)) break;
      ++k;
    }
    if (k < n_ && s_[k] == '"') {
      p_ = k + 1;
      return s_.substr(a + 1, k - a - 1);
    }
    scratch.clear();
    basic_string(scratch);
    return scratch;
  }
  if (c == '\'') {
    if (triple('\'')) fail("a key cannot be a multi-line string", a, a + 3);
    std::size_t b = a + 1;
    scratch.clear();
    literal_string(scratch);
    return s_.substr(b, p_ - 1 - b);
  }
  if (is_bare_char(c)) {
    while (p_ < n_ && is_bare_char(s_[p_])) ++p_;
    return s_.substr(a, p_ - a);
  }
  if (at_end() || c == '\n' || c == '\r') fail("expected a key", a, a);
  fail("invalid key: expected letters, digits, `_`, `-` or a quoted string", a,
       a + utf8_length(s_, a));
}

void Lexer::escape(std::string& out) {
  std::size_t a = p_;
  ++p_;  // the backslash
  char c = peek();
  char plain = 0;
  switch (c) {
    case 'b':
      plain = '\b';
      break;
    case 't':
      plain = '\t';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'r':
      plain = '\r';
      break;
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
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
      utf8_append(out, cp);
      return;
    }
    default:
      fail("invalid escape sequence", a, p_ + (at_end() ? 0 : utf8_length(s_, p_)));
  }
  out += plain;
  ++p_;
}

void Lexer::string_char(std::string& out, bool multiline) {
  unsigned char c = static_cast<unsigned char>(s_[p_]);
  if (c == '\n' || c == '\r') {
    if (!multiline) fail_here("a string on one line cannot hold a line end");
    if (c == '\r' && peek(1) != '\n') fail_carriage_return();
    if (c == '\r') {
      out += "\r\n";
      p_ += 2;
    } else {
      out += '\n';
      ++p_;
    }
    return;
  }
  if (is_control(c))
    fail_here(fmt::format("control character U+{:04X} must be escaped in a string", c));
  out += static_cast<char>(c);
  ++p_;
}

void Lexer::basic_string(std::string& out) {
  std::size_t a = p_++;
  // Copy runs of plain characters at once.
  for (;;) {
    std::size_t b = p_;
    while (p_ < n_) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"' || c == '\\' || is_control(c)) break;
      ++p_;
    }
    out.append(s_.data() + b, p_ - b);
    if (at_end()) fail("unterminated string: expected `\"`", a, p_);
    char c = s_[p_];
    if (c == '"') break;
    if (c == '\\')
      escape(out);
    else
      string_char(out, false);
  }
  ++p_;
}

void Lexer::literal_string(std::string& out) {
  std::size_t a = p_++;
  std::size_t b = p_;
  while (p_ < n_ && s_[p_] != '\'') {
    unsigned char c = static_cast<unsigned char>(s_[p_]);
    if (c == '\n' || c == '\r') fail("unterminated string: expected `'`", a, p_);
    if (is_control(c))
      fail_here(fmt::format("control character U+{:04X} is not allowed in a literal string", c));
    ++p_;
  }
  if (at_end()) fail("unterminated string: expected `'`", a, p_);
  out.append(s_.data() + b, p_ - b);
  ++p_;
}

void Lexer::ml_basic_string(std::string& out) {
  std::size_t a = p_;
  p_ += 3;
  newline();  // a line end right after the opening quotes is not part of the string
  for (;;) {
    // Copy runs of plain characters at once.
    std::size_t b = p_;
    while (p_ < n_) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"' || c == '\\' || (is_control(c) && c != '\n')) break;
      ++p_;
    }
    out.append(s_.data() + b, p_ - b);
    if (at_end()) fail("unterminated multi-line string: expected `\"\"\"`", a, p_);
    char c = s_[p_];
    if (c == '"' && peek(1) == '"' && peek(2) == '"') {
      // Up to two more quotes belong to the string.
      std::size_t q = 3;
      while (q < 5 && peek(q) == '"') ++q;
      if (peek(q) == '"') fail("too many quotes at the end of a multi-line string", p_, p_ + q + 1);
      out.append(q - 3, '"');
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
      escape(out);
      continue;
    }
    string_char(out, true);
  }
}

void Lexer::ml_literal_string(std::string& out) {
  std::size_t a = p_;
  p_ += 3;
  newline();
  for (;;) {
    std::size_t b = p_;
    while (p_ < n_) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '\'' || (is_control(c) && c != '\n')) break;
      ++p_;
    }
    out.append(s_.data() + b, p_ - b);
    if (at_end()) fail("unterminated multi-line string: expected `'''`", a, p_);
    char c = s_[p_];
    if (c == '\'' && peek(1) == '\'' && peek(2) == '\'') {
      std::size_t q = 3;
      while (q < 5 && peek(q) == '\'') ++q;
      if (peek(q) == '\'')
        fail("too many quotes at the end of a multi-line string", p_, p_ + q + 1);
      out.append(q - 3, '\'');
      p_ += q;
      break;
    }
    string_char(out, true);
  }
}

void Lexer::check_value_start() {
  char c = peek();
  if (at_end() || c == '\n' || c == '\r' || c == '#' || c == ',' || c == ']' || c == '}')
    fail("expected a value", p_, p_);
}

std::size_t Lexer::scalar_token(Scalar& out) {
  std::size_t a = p_;
  std::size_t b = a;
  while (b < n_ && !kTokenEnds.is[static_cast<unsigned char>(s_[b])]) ++b;
  if (b == a) fail("expected a value", a, a + utf8_length(s_, a));
  std::string_view t = s_.substr(a, b - a);
  if (t == "true" || t == "false") {
    out.kind = Kind::Boolean;
    out.boolean = t == "true";
  } else if (t == "inf" || t == "+inf" || t == "-inf" || t == "nan" || t == "+nan" || t == "-nan") {
    out.kind = Kind::Float;
    double v = t.back() == 'f' ? std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::quiet_NaN();
    out.number = t[0] == '-' ? -v : v;
  } else if ((t.size() >= 5 && t[4] == '-' && is_digit(t[0]) && is_digit(t[1]) && is_digit(t[2]) &&
              is_digit(t[3])) ||
             (t.size() >= 3 && t[2] == ':' && is_digit(t[0]) && is_digit(t[1]))) {
    if (!datetime(out, a, b)) fail("invalid date-time", a, b);
  } else {
    number(out, a, b);
  }
  p_ = b;
  return b;
}

void Lexer::number(Scalar& out, std::size_t a, std::size_t b) {
  std::string_view t = s_.substr(a, b - a);
  // Plain decimal integers, the common case: no sign, no underscores, no leading zero.
  if (t.size() <= 18 && (t.size() == 1 || t[0] != '0')) {
    std::int64_t v = 0;
    std::size_t i = 0;
    while (i < t.size() && is_digit(t[i])) v = v * 10 + (t[i++] - '0');
    if (i == t.size()) {
      out.kind = Kind::Integer;
      out.integer = v;
      return;
    }
  }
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
    out.kind = Kind::Integer;
    out.integer = static_cast<std::int64_t>(v);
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
    out.kind = Kind::Integer;
    out.integer = v;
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
  out.kind = Kind::Float;
  out.number = v;
}

bool Lexer::datetime(Scalar& out, std::size_t a, std::size_t& b) {
  std::string_view t = s_.substr(a, b - a);
  std::size_t end = 0;
  if (t.size() >= 3 && t[2] == ':') {
    if (!valid_time(t, 0, end) || end != t.size()) return false;
    out.kind = Kind::LocalTime;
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
      out.kind = Kind::LocalDate;
      return true;
    }
  }
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
  if (!valid_time(t, 11, end)) return false;
  if (end == t.size()) {
    out.kind = Kind::LocalDateTime;
  } else if ((t[end] == 'Z' || t[end] == 'z') && end + 1 == t.size()) {
    out.kind = Kind::OffsetDateTime;
  } else if (t[end] == '+' || t[end] == '-') {
    int oh = two(t, end + 1);
    if (oh < 0 || oh > 23 || end + 3 >= t.size() || t[end + 3] != ':') return false;
    int om = two(t, end + 4);
    if (om < 0 || om > 59 || end + 6 != t.size()) return false;
    out.kind = Kind::OffsetDateTime;
  } else {
    return false;
  }
  return true;
}

}  // namespace velmor::toml
