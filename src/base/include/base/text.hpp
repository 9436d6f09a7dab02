// Plain ASCII text helpers: joining, splitting, ASCII case and ASCII white space, for keys, words
// and protocol text. Text for people goes through base/unicode.hpp (Unicode case and space).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The texts in order, with the separator between each two.
std::string join_texts(std::span<const std::string> texts, std::string_view separator);
std::string join_texts(std::span<const std::string_view> texts, std::string_view separator);

// The pieces between the separators, empty ones included: "a..b" gives "a", "", "b" and ""
// gives one empty piece. The pieces point into `text`.
std::vector<std::string_view> split_text(std::string_view text, char separator);
// The same pieces, as texts of their own.
std::vector<std::string> split_texts(std::string_view text, char separator);

// The pieces between runs of ASCII white space (is_ascii_space below), in order; none for blank
// text. The pieces point into `text`.
std::vector<std::string_view> split_ascii_space(std::string_view text);

// The text with every occurrence of `from` replaced by `to`, left to right; a replacement is
// never looked at again.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// A report of several lines (a reader's excerpt of the text it refused) as one line, for a row, a
// status line or a JSON member that must stay on one line: each line break ("\r\n" or "\n")
// becomes one space.
std::string on_one_line(std::string_view text);

// One argument of a command line as it is shown to people: in double quotes when it holds a
// space, else as it is; nothing inside is escaped.
std::string quote_arg(std::string_view argument);

// The comment lines at the top of a file: its lines from the first, each without its "\n" or
// "\r\n", for as long as a line is not empty and begins with '#'; each followed by one "\n".
// A file rewritten with this block first keeps the comment at its top.
std::string leading_comment_block(std::string_view text);

// A-Z become a-z; every other byte stays.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);

// Whether the two texts are the same once A-Z are taken as a-z.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// The text as a URL query value: A-Z, a-z, 0-9, '-', '.', '_' and '~' stay; every other byte
// becomes '%' and two upper-case hex digits ("a b/c" gives "a%20b%2Fc").
std::string percent_encode(std::string_view text);

// Space, tab, new line, carriage return, form feed and vertical tab.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The text without ASCII white space at both ends, or at the end.
std::string_view trim_ascii_space(std::string_view text);
std::string_view trim_ascii_space_end(std::string_view text);

// The UTF-8 byte-order mark some editors put before a file's first line.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without one byte-order mark at its start, as the TOML reader passes over it.
constexpr std::string_view without_byte_order_mark(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

}  // namespace velmor
