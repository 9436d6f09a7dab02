/*
 * Splits expression text into tokens in one forward pass, stopping at the first refusal. The
 * Lexer's main loop looks at one byte, hands over to the method for a number, word, string or
 * punctuation, and that method appends its token to the caller's list and moves past what it read.
 * Two counters advance together: a byte index for reading and a character position for tokens and
 * messages. Tokens mostly view the input text, so it has to stay alive while they are used.
 */
#include "expr/expr_lex.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace velmor {

namespace {

// One character of the text: its Unicode scalar value and how many bytes it takes. A byte that
// does not begin a well-formed UTF-8 sequence counts as one character of its own.
struct Char {
  char32_t code;
  std::size_t length;
};

// Stands for a malformed byte when the length is 1. A U+FFFD really written in the text decodes to
// the same code with length 3, so the length tells them apart.
constexpr char32_t kReplacement = 0xFFFD;

// Requires i < s.size(). The result's length is at least 1, so a caller that adds it makes
// progress even on malformed input.
Char decode_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length;
  char32_t code;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte with no lead byte before it, or a byte from 0xF8 up.
    return {kReplacement, 1};
  }
  // Checked before the loop below, which would otherwise read past the end of a sequence cut
  // short.
  if (i + length > s.size()) return {kReplacement, 1};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {kReplacement, 1};
    // Each continuation byte adds six bits: E2 80 94 starts at 2, becomes 0x80, then 0x2014.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms, values past the last code point and surrogates. C0 80, for instance,
  // would give 0, below the minimum 0x80 for two bytes.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {kReplacement, 1};
  }
  return {code, length};
}

// The bytes of one character as a message shows it.
std::string char_bytes(std::string_view s, std::size_t i, Char c) {
  // Shows a malformed byte as an encoded U+FFFD, so the raw byte does not end up in the message.
  if (c.code == kReplacement && c.length == 1) return "\xEF\xBF\xBD";
  return std::string(s.substr(i, c.length));
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
  // Nothing between 0x0E and 0x84 except the space is white space, so most ASCII characters leave
  // here.
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_digit(char c) {
  // Plain comparisons do not depend on the locale, and they accept a negative char, which the
  // <cctype> functions do not.
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_word_char(char c) {
  return is_letter(c) || is_digit(c) || c == '_';
}

// Converts the characters of a number (digits, points, an exponent) to a double, rounding to
// nearest; a value beyond the range becomes infinity, one below it zero. None when the text is
// not one decimal number (two points).
std::optional<double> convert_number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // from_chars stops at the first character it cannot use, so `1.2.3` ends at the second point and
  // is refused. On a range error it still reports the end of the number, so this test can come
  // first.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc()) return value;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of range: decide between overflow and underflow by the decimal exponent of the first
  // significant digit.
  std::size_t k = 0;
  // `12e400` counts 2 here and reaches 402 with its exponent, giving infinity; `0.001e-400` counts
  // -2 and reaches -402, giving zero.
  std::int64_t magnitude = 0;  // the exponent the first significant digit would have, plus one
  bool seen_point = false, seen_significant = false;
  for (; k < text.size() && text[k] != 'e' && text[k] != 'E'; ++k) {
    const char c = text[k];
    if (c == '.') {
      seen_point = true;
    } else if (!seen_significant && c == '0') {
      if (seen_point) --magnitude;
    } else {
      seen_significant = true;
      if (!seen_point) ++magnitude;
    }
  }
  std::int64_t exponent = 0;
  if (k < text.size()) {
    ++k;
    bool negative = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
    for (; k < text.size(); ++k) {
      // Digits are ignored once the exponent reaches a billion, which keeps it below 10^10 and
      // clear of overflow however many are written.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[k] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // Only values outside the range of a double get here, with exponents far from 0 on either side,
  // so the sign of the sum is enough.
  return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Serves for one run over one text. It holds a view of the text and a reference to the list, and
// both must outlive it.
class Lexer {
 public:
  Lexer(std::string_view text, TokenList& out) : s_(text), out_(out) {}

  Status run() {
    // Each branch either consumes at least one byte or returns an error, so the loop ends.
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (static_cast<unsigned char>(c) >= 0x80) {
        const Char ch = decode_at(s_, i_);
        // Outside strings the only non-ASCII characters accepted are white space. Malformed bytes
        // decode to U+FFFD, which is not, and are refused here too.
        if (!is_white_space(ch.code)) return not_part_of_language(ch);
        i_ += ch.length;
        // One character, whatever its byte length: a no-break space moves i_ by 2 and pos_ by 1.
        ++pos_;
        continue;
      }
      if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
        ++i_, ++pos_;
      } else if (c == '#') {
        return fail(pos_,
                    "expressions have no comments. If this one needs explaining, it wants to be "
                    "a node with a `label`.");
      } else if (is_digit(c)) {
        VELMOR_CHECK(number());
      } else if (is_letter(c) || c == '_') {
        word();
      } else if (c == '\'') {
        VELMOR_CHECK(text());
      } else {
        VELMOR_CHECK(punctuation(c));
      }
    }
    return ok();
  }

 private:
  static Error fail(std::size_t at, std::string_view message) {
    return Error(fmt::format("at {}: {}", at, message));
  }

  Error not_part_of_language(Char ch) const {
    return fail(pos_,
                fmt::format("`{}` is not part of the expression language", char_bytes(s_, i_, ch)));
  }

  void push(TokenKind kind, std::size_t at) {
    Token t;
    t.kind = kind;
    t.position = at;
    out_.tokens.push_back(t);
  }

  // Consumes a run of ASCII letters, digits and `_` from the current byte.
  std::string_view word_run(std::size_t from) const {
    // Only looks ahead. Callers move i_ and pos_ themselves, and number() also uses it to peek at
    // a word it may leave alone.
    std::size_t end = from;
    while (end < s_.size() && is_word_char(s_[end])) ++end;
    return s_.substr(from, end - from);
  }

  Status number() {
    const std::size_t start = i_, at = pos_;
    auto digits = [&] {
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    };
    digits();
    // A point belongs to the number only when a digit follows. Looping takes all of `1.2.3`, so it
    // is refused as one number and not split into `1.2`, `.` and `3`.
    while (i_ + 1 < s_.size() && s_[i_] == '.' && is_digit(s_[i_ + 1])) {
      ++i_;
      digits();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      // The `e` is an exponent only if a digit follows, after an optional sign. Otherwise i_ stays
      // on it and the unit check below refuses it, as in `2em`.
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && is_digit(s_[j])) {
        i_ = j;
        digits();
      }
    }
    const std::string_view written = s_.substr(start, i_ - start);
    // All these characters are ASCII, so bytes and characters count the same.
    pos_ += written.size();
    const std::optional<double> value = convert_number(written);
    if (!value) return fail(at, fmt::format("'{}' is not a number this language accepts", written));

    // The whole run of word characters must be the unit: `3mmx` and `2_000` are refused, not cut
    // after a valid beginning.
    const std::string_view unit = word_run(i_);
    if (!unit.empty()) {
      if (unit != "mm" && unit != "px") {
        return fail(at, fmt::format("`{0}{1}` is not a number this language accepts. A number "
                                    "takes a unit only for a length, written straight after it: "
                                    "`{0}mm` on a calibrated picture, `{0}px` on an uncalibrated "
                                    "one. Any other quantity is a plain number.",
                                    written, unit));
      }
      Token t;
      t.kind = TokenKind::Length;
      t.number = *value;
      t.unit = unit == "mm" ? LengthUnit::Mm : LengthUnit::Px;
      t.position = at;
      out_.tokens.push_back(t);
      i_ += unit.size();
      pos_ += unit.size();
      return ok();
    }
    // Catches `3 mm`, which would otherwise lex as a number and a name and fail later with a less
    // helpful message. Only spaces are skipped, and i_ does not move, so `3 mmx` continues as two
    // tokens.
    std::size_t j = i_;
    while (j < s_.size() && s_[j] == ' ') ++j;
    if (j > i_) {
      const std::string_view after = word_run(j);
      if (after == "mm" || after == "px") {
        return fail(at,
                    fmt::format("`{0} {1}` is written `{0}{1}`, with no space.", written, after));
      }
    }
    Token t;
    t.kind = TokenKind::Number;
    t.number = *value;
    t.position = at;
    out_.tokens.push_back(t);
    return ok();
  }

  void word() {
    const std::string_view w = word_run(i_);
    const std::size_t at = pos_;
    i_ += w.size();
    pos_ += w.size();
    // Keywords match as whole words and in lower case only, so `And` and `nothing` remain names.
    TokenKind kind = TokenKind::Name;
    if (w == "true") {
      kind = TokenKind::True;
    } else if (w == "false") {
      kind = TokenKind::False;
    } else if (w == "none") {
      kind = TokenKind::None;
    } else if (w == "and") {
      kind = TokenKind::And;
    } else if (w == "or") {
      kind = TokenKind::Or;
    } else if (w == "not") {
      kind = TokenKind::Not;
    }
    Token t;
    t.kind = kind;
    t.position = at;
    if (kind == TokenKind::Name) t.text = w;
    out_.tokens.push_back(t);
  }

  // Starts on the opening quote. A string without escapes costs no copy; one with escapes is
  // pieced together in the list's own storage.
  Status text() {
    const std::size_t at = pos_;
    ++i_, ++pos_;
    const std::size_t content = i_;
    std::string* resolved = nullptr;  // made at the first escape; until then the token views s_
    std::size_t copied = content;     // bytes before this are already in `resolved`
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\'') {
        Token t;
        t.kind = TokenKind::Text;
        t.position = at;
        if (resolved) {
          // For `'it\'s'` the escape has already added `it` and an apostrophe, and this adds the
          // remaining `s`. The view is taken only after this last append, since growing the string
          // could move its characters.
          resolved->append(s_.substr(copied, i_ - copied));
          t.text = *resolved;
        } else {
          t.text = s_.substr(content, i_ - content);
        }
        out_.tokens.push_back(t);
        ++i_, ++pos_;
        return ok();
      }
      if (c == '\\') {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '\'') {
          // Adding at the end of a deque leaves its existing strings where they are, so views held
          // by earlier tokens stay valid.
          if (!resolved) resolved = &out_.resolved_texts.emplace_back();
          resolved->append(s_.substr(copied, i_ - copied));
          resolved->push_back('\'');
          i_ += 2, pos_ += 2;
          copied = i_;
          continue;
        }
        std::string next;
        // Takes the whole character after the backslash, so the message does not cut a multi-byte
        // one. It stays empty when the text ends there.
        if (i_ + 1 < s_.size()) next = char_bytes(s_, i_ + 1, decode_at(s_, i_ + 1));
        return fail(pos_, fmt::format("`\\{}` is not an escape. The only one is `\\'`, for a "
                                      "literal apostrophe \xE2\x80\x94 expressions contain no "
                                      "other backslashes. For anything hairier, put the whole "
                                      "expression in a TOML multi-line literal string "
                                      "('''\xE2\x80\xA6''').",
                                      next));
      }
      // Any other character is allowed in a string, line breaks and malformed bytes included.
      // Decoding is needed only to keep pos_ counting characters.
      i_ += static_cast<unsigned char>(c) < 0x80 ? 1 : decode_at(s_, i_).length;
      ++pos_;
    }
    return fail(at, "unterminated string \xE2\x80\x94 no closing `'`");
  }

  Status punctuation(char c) {
    // A zero byte stands for "no next character" and matches none of the pairs below.
    const char d = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
    const std::size_t at = pos_;
    auto two = [&](TokenKind kind) {
      push(kind, at);
      i_ += 2, pos_ += 2;
      return ok();
    };
    auto one = [&](TokenKind kind) {
      push(kind, at);
      ++i_, ++pos_;
      return ok();
    };
    // Pairs are tested before single characters; otherwise `<=` would become `<` followed by a
    // refused `=`, and `<>` would pass as two tokens.
    if (c == '&' && d == '&') {
      return fail(at, "write `and`, not `&&`: there is one spelling for everything");
    }
    if (c == '|' && d == '|') {
      return fail(at, "write `or`, not `||`: there is one spelling for everything");
    }
    if (c == '<' && d == '>') return fail(at, "write `!=`, not `<>`");
    if (c == '=' && d == '=') return two(TokenKind::Eq);
    if (c == '!' && d == '=') return two(TokenKind::Ne);
    if (c == '<' && d == '=') return two(TokenKind::Le);
    if (c == '>' && d == '=') return two(TokenKind::Ge);
    switch (c) {
      case '+':
        return one(TokenKind::Plus);
      case '-':
        return one(TokenKind::Minus);
      case '*':
        return one(TokenKind::Star);
      case '/':
        return one(TokenKind::Slash);
      case '%':
        return one(TokenKind::Percent);
      case '(':
        return one(TokenKind::LParen);
      case ')':
        return one(TokenKind::RParen);
      case '[':
        return one(TokenKind::LBracket);
      case ']':
        return one(TokenKind::RBracket);
      case ',':
        return one(TokenKind::Comma);
      case '.':
        return one(TokenKind::Dot);
      case '<':
        return one(TokenKind::Lt);
      case '>':
        return one(TokenKind::Gt);
      case '!':
        return fail(at, "write `not`, not `!`: there is one spelling for everything");
      case '=':
        return fail(at, "write `==` for comparison. A single `=` is TOML's assignment");
      case '"':
        return fail(at,
                    "string literals use 'single quotes'. Expressions live inside TOML basic "
                    "strings, and single quotes are what keep backslashes out of them.");
      default:
        // run() sends bytes from 0x80 up elsewhere, so c is ASCII and one byte long. A lone `&` or
        // `|` ends here.
        return not_part_of_language(Char{static_cast<unsigned char>(c), 1});
    }
  }

  std::string_view s_;
  TokenList& out_;
  // Runs ahead of pos_ after any multi-byte character: past a quoted two-byte letter, i_ has grown
  // by 4 and pos_ by 3.
  std::size_t i_ = 0;    // byte index
  std::size_t pos_ = 0;  // character index
};

}  // namespace

Status expr_lex_into(std::string_view text, TokenList& out) {
  out.clear();
  return Lexer(text, out).run();
}

Result<TokenList> expr_lex(std::string_view text) {
  TokenList out;
  VELMOR_CHECK(expr_lex_into(text, out));
  return out;
}

}  // namespace velmor
