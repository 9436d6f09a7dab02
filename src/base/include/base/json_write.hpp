// The one writer of the JSON this system gives out: compact, object keys in ascending byte order
// at every depth, integers as integers, floats in plain decimal ("5.0", never an exponent),
// non-finite floats as null, and every control character escaped.
//
// A format that fixes an order of members of its own (or repeats a key) is written piece by piece
// with JsonStream, which places the separators and writes every string and number the same way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor {

// Appends the text of `value` to `out`.
void json_write(std::string& out, const nlohmann::json& value);
void json_write(std::string& out, const nlohmann::ordered_json& value);

std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

// How strings are escaped. Our own texts take the default; the two choices keep the bytes of
// formats that were fixed with another writer's escapes.
struct JsonEscapes {
  bool backspace_formfeed_named = true;  // U+0008 and U+000C as \b and \f, not \u0008 and \u000c
  bool delete_escaped = true;            // U+007F as \u007f, not as it is
};

// Appends `text` as a JSON string, quotes included. `"` and `\` are escaped, U+0000..U+001F and
// U+007F are written \b \f \n \r \t or \u00XX, other characters pass as UTF-8; ill-formed UTF-8
// becomes U+FFFD.
void json_write_string(std::string& out, std::string_view text, JsonEscapes escapes = {});

// How a finite float without a fractional part is written.
enum class WholeFloat {
  with_point,  // 5.0 and -0.0, as json_write writes them
  as_integer,  // 5 and 0: for formats that write every number alike
};

// The layout of the text. Compact unless `indent` is given: then one member or element a line,
// `indent` more spaces a level, ": " after a key, `[]` and `{}` for empty containers, no line
// break at the end.
struct JsonStyle {
  WholeFloat whole = WholeFloat::with_point;
  int indent = 0;
  JsonEscapes escapes{};
};

// `value` in the style given, keys in byte order as json_write writes them.
std::string json_text(const nlohmann::json& value, const JsonStyle& style);

// Appends JSON to `out` one piece at a time: objects and arrays are opened and closed by the
// caller, an object's members come in the order their keys are given (a key may repeat), and the
// commas and colons are the stream's. Every value goes after a `key` inside an object, as an item
// of an array, or alone at the top.
class JsonStream {
 public:
  explicit JsonStream(std::string& out, WholeFloat whole = WholeFloat::with_point)
      : out_(out), style_{.whole = whole} {}
  JsonStream(std::string& out, const JsonStyle& style) : out_(out), style_(style) {}

  JsonStream& begin_object();
  JsonStream& end_object();
  JsonStream& begin_array();
  JsonStream& end_array();
  // The key of the next member of the open object; its value is written next.
  JsonStream& key(std::string_view name);

  JsonStream& null();
  JsonStream& boolean(bool value);
  JsonStream& integer(std::int64_t value);
  JsonStream& integer(std::uint64_t value);
  // Shortest round-trip decimal without exponent; NaN and the infinities as null.
  JsonStream& number(double value);
  JsonStream& string(std::string_view text);
  // A whole JSON value, written as json_write writes it (keys in byte order).
  JsonStream& value(const nlohmann::json& value);
  JsonStream& value(const nlohmann::ordered_json& value);

 private:
  // Puts the comma that separates this item from the one before it in the open container, and
  // in an indented layout the line break and indentation before it.
  void next_item();
  void break_line(std::size_t level);
  JsonStream& raw(std::string_view text);
  JsonStream& open(char bracket);
  JsonStream& close(char bracket);

  std::string& out_;
  JsonStyle style_;
  std::vector<bool> open_has_items_;  // one entry per open object or array
  bool after_key_ = false;
};

}  // namespace velmor
