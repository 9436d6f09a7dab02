// The words of the typed reader's refusals. Every refusal a record reader makes is built here, so
// that the wording is the same for every file the program reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toml/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// Where the values being read come from, which decides a few details of reading:
// - Document: a TOML file read as a whole. Tables are walked in the order of the text, a date-time
//   is described as "map", and errors carry the span of the offending text.
// - Settings: a plain TOML value held by the program (a node's settings). Tables are walked in
//   ascending byte order of their keys, a date-time stands for the string of its text, and errors
//   carry a key path but no span.
enum class Source { Document, Settings };

// A list of names as refusals write it: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string names_text(const std::vector<std::string>& names);

// A string as the refusals quote it: in double quotes, with quotes, backslashes and control
// characters escaped ("a\"b", "line\n", "\u{1b}").
std::string quoted_text(std::string_view text);

// What was found, as the first placeholder of "invalid type" and "invalid value" reads:
// string "x", integer `5`, floating point `1.5`, boolean `true`, map, sequence.
std::string describe_found(const Value& value, Source source);
// An integer as found: integer `-1`.
std::string describe_integer(std::int64_t value);
// The kind of a value as "expected table, found {}" names it: string, integer, float, boolean,
// datetime, array, table.
std::string_view kind_word(const Value& value);

// A refusal of a value: an Error of kind ErrorKind::TomlRecord without span or key path; the reader
// adds those.
Error refusal(std::string message);

// The refusals, in the words every reader uses.
Error invalid_type(std::string found, std::string_view expected);
Error invalid_value(std::string found, std::string_view expected);
Error missing_field(std::string_view key);
Error unknown_field(std::string_view key, const std::vector<std::string>& expected);
Error de_error_unknown_variant(std::string_view word, const std::vector<std::string>& allowed);
Error de_error_duplicate_field(std::string_view key);
Error de_error_invalid_length(std::size_t count, std::string_view expected);

}  // namespace velmor::toml
