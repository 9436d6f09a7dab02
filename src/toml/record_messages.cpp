/*
 * Builds the texts and errors for values that do not fit what a record expects. describe_found
 * words the offending value and names_text the allowed names; the error functions join such pieces
 * and pass them to `refusal`, which sets the error kind. Text quoted from a value goes through
 * quoted_text, so characters that cannot be seen show up as escapes.
 */
#include "toml/record_messages.hpp"

#include <cstdio>

#include "base/number_text.hpp"
#include "base/utf8.hpp"

namespace velmor::toml {
namespace {

// Decodes the UTF-8 sequence at `i`, moving `i` past it. The text of a TOML value is valid UTF-8;
// a stray byte is taken as the character of its own value.
char32_t next_character(std::string_view text, std::size_t& i) {
  // Unsigned, so that the shifts and comparisons below see 0 to 255 and not negative values.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The top bits of the first byte give the length. For E2 80 8B it is 3: the lead leaves 2, the
  // next byte makes 0x80 and the last makes 0x200B.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
  // A sequence cut off by the end of the text, or a continuation byte in first place, counts as
  // one byte. This keeps the reads inside the text and still moves `i` forward.
  if (i + length > text.size() || (lead >= 0x80 && lead < 0xC0)) length = 1;
  char32_t c = length == 1   ? lead
               : length == 2 ? (lead & 0x1F)
               : length == 3 ? (lead & 0x0F)
                             : (lead & 0x07);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  i += length;
  return c;
}

// Characters that a quoted text shows as an escape because they cannot be seen: the control
// characters, and the invisible format and separator characters.
bool shown_as_escape(char32_t c) {
  // Both ends of each range count. U+00A0 lies just past the first range and is shown as it is.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return c == 0xAD || c == 0x61C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

}  // namespace

// One name gives `a`, two give `a` or `b`, three give one of `a`, `b`, `c`, each name in
// backquotes. An empty list gives an empty text, so callers word that case themselves.
std::string names_text(const std::vector<std::string>& names) {
  std::string text;
  if (names.size() >= 3) text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += names.size() == 2 ? " or " : ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return text;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    // Remembers where the character began, so that its original bytes can be copied if it needs no
    // escape.
    const std::size_t from = i;
    const char32_t c = next_character(text, i);
    switch (c) {
      case U'"':
        out += "\\\"";
        // Continues the while loop, not just the switch, and so skips the handling of other
        // characters below.
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (shown_as_escape(c)) {
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
      out += buffer;
    } else {
      out.append(text.substr(from, i - from));
    }
  }
  out += '"';
  return out;
}

std::string describe_integer(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

// The wording for date-times follows how they are read: a string for Settings, a map for Document.
// Changing one side alone would make messages contradict read_string and as_table_for_reading.
std::string describe_found(const Value& value, Source source) {
  switch (value.kind()) {
    case Kind::String:
      return "string " + quoted_text(value.as_string());
    case Kind::Integer:
      return describe_integer(value.as_integer());
    case Kind::Float:
      return "floating point `" + decimal_text(value.as_float()) + "`";
    case Kind::Boolean:
      return std::string("boolean `") + (value.as_boolean() ? "true" : "false") + "`";
    case Kind::Array:
      return "sequence";
    case Kind::Table:
      return "map";
    case Kind::OffsetDateTime:
    case Kind::LocalDateTime:
    case Kind::LocalDate:
    case Kind::LocalTime:
      if (source == Source::Settings) return "string " + quoted_text(value.as_datetime().text);
      return "map";
  }
  return "map";
}

// Gives the bare TOML word without the value, and one word for the four date-time kinds.
std::string_view kind_word(const Value& value) {
  switch (value.kind()) {
    case Kind::String:
      return "string";
    case Kind::Integer:
      return "integer";
    case Kind::Float:
      return "float";
    case Kind::Boolean:
      return "boolean";
    case Kind::Array:
      return "array";
    case Kind::Table:
      return "table";
    default:
      return "datetime";
  }
}

// Sets no span, since no place is known here; `located` can add it later.
Error refusal(std::string message) {
  return Error(std::move(message), ErrorKind::TomlRecord);
}

Error invalid_type(std::string found, std::string_view expected) {
  return refusal("invalid type: " + found + ", expected " + std::string(expected));
}

Error invalid_value(std::string found, std::string_view expected) {
  return refusal("invalid value: " + found + ", expected " + std::string(expected));
}

Error missing_field(std::string_view key) {
  return refusal("missing field `" + std::string(key) + "`");
}

Error unknown_field(std::string_view key, const std::vector<std::string>& expected) {
  // The key is escaped because the message may be shown on a terminal.
  std::string message = "unknown field `" + escape_for_terminal(key) + "`, ";
  // An empty list needs its own wording, or the message would end after "expected".
  message += expected.empty() ? "there are no fields" : "expected " + names_text(expected);
  return refusal(std::move(message));
}

Error de_error_unknown_variant(std::string_view word, const std::vector<std::string>& allowed) {
  std::string message = "unknown variant `" + escape_for_terminal(word) + "`, ";
  message += allowed.empty() ? "there are no variants" : "expected " + names_text(allowed);
  return refusal(std::move(message));
}

Error de_error_duplicate_field(std::string_view key) {
  return refusal("duplicate field `" + escape_for_terminal(key) + "`");
}

Error de_error_invalid_length(std::size_t count, std::string_view expected) {
  return refusal("invalid length " + std::to_string(count) + ", expected " + std::string(expected));
}

}  // namespace velmor::toml
