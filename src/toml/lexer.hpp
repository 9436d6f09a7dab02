// The lexical layer of the TOML readers: white space, comments, line ends, keys, strings, numbers
// and date-times. Both readers build on it: the one that keeps every byte in a document
// (parser.cpp) and the one that goes straight to the plain value view (value_parser.cpp), so the
// two accept the same text and fail with the same messages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toml/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// Thrown by Lexer::fail with the syntax failure; caught where a reader starts.
struct SyntaxFault {
  Error error;
};

// A scalar token's meaning; a date-time's text is the token itself.
struct Scalar {
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;
  double number = 0.0;
  bool boolean = false;
};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text), n_(text.size()) {}

 protected:
  std::string_view s_;
  std::size_t n_;
  std::size_t p_ = 0;
  std::size_t depth_ = 0;

  [[noreturn]] void fail(std::string message, std::size_t start, std::size_t end);
  [[noreturn]] void fail_here(std::string message) { fail(std::move(message), p_, p_ + 1); }
  [[noreturn]] void fail_carriage_return();

  bool at_end() const { return p_ >= n_; }
  char peek(std::size_t k = 0) const { return p_ + k < n_ ? s_[p_ + k] : '\0'; }
  std::string slice(std::size_t a, std::size_t b) const { return std::string(s_.substr(a, b - a)); }

  // Checks the size and the UTF-8 of the whole text.
  void check_text();

  void skip_ws() {
    while (p_ < n_ && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  // A comment from '#' up to (not including) the line's end.
  void skip_comment();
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
      if (p_ < n_ && s_[p_] == '#') skip_comment();
      if (!newline()) {
        if (peek() == '\r') fail_carriage_return();
        return;
      }
    }
  }
  // After a value or header: spaces and a comment, then the line's end or the end of the text.
  // Gives where the spaces and comment end (the line end runs from there to p_).
  std::size_t line_end();

  void enter(std::size_t at);
  void leave() { --depth_; }

  // A key part (bare, "basic" or 'literal'): its name, pointing into the text where the name is
  // written there as it reads, else into `scratch`.
  std::string_view key_name(std::string& scratch);
  // Strings: the content is appended to `out`, p_ ends past the closing quotes.
  void basic_string(std::string& out);
  void literal_string(std::string& out);
  void ml_basic_string(std::string& out);
  void ml_literal_string(std::string& out);
  // Whether the value at p_ opens a multi-line string of quote `q`.
  bool triple(char q) const { return peek(0) == q && peek(1) == q && peek(2) == q; }
  // A bare value: boolean, number or date-time. Gives the token's end; p_ moves there.
  std::size_t scalar_token(Scalar& out);
  // A value cannot start here: fails with the message a value's absence gives.
  void check_value_start();

  // The punctuation around array items and inline-table entries; `open` is where the bracket
  // stands. Before an item: fails at the end of the text, or on a `,` with no value before it.
  void check_array_item_start(std::size_t open, bool first);
  // After an item or entry that no `,` follows: steps over the closing bracket, or fails.
  void close_array(std::size_t open);
  void close_inline_table(std::size_t open);
  // A key that no `=` follows.
  [[noreturn]] void fail_missing_equals();

 private:
  void escape(std::string& out);
  void string_char(std::string& out, bool multiline);
  void number(Scalar& out, std::size_t a, std::size_t b);
  bool datetime(Scalar& out, std::size_t a, std::size_t& b);
};

// The characters of bare keys, as a table: key reading is on every line's road.
struct BareChars {
  bool is[256] = {};
  constexpr BareChars() {
    for (int c = 'a'; c <= 'z'; ++c) is[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) is[c] = true;
    for (int c = '0'; c <= '9'; ++c) is[c] = true;
    is[static_cast<unsigned char>('_')] = true;
    is[static_cast<unsigned char>('-')] = true;
  }
};
inline constexpr BareChars kBareChars{};

inline bool is_bare_char(char c) {
  return kBareChars.is[static_cast<unsigned char>(c)];
}

}  // namespace velmor::toml
