// Errors of the TOML library, and their text as users read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// What a failed parse or record read carries: the message, the span of the offending text (when
// known), the key path from the top of the document down to the value that failed (array entries
// add no step), and whether it was a syntax failure or a record that did not fit.
struct TomlError {
  std::string message;
  Span span;
  std::vector<std::string> key_path;
};

// The text of an error over `source`:
//   TOML parse error at line {line}, column {column}
//     |
//   {line} | {the whole line as written}
//     |     ^^^
//   {message}
// Line and column are 1-based; the column counts characters from the line's start; one caret per
// byte of the offending text, at least one and never past the end of the line. Without a span:
// the message, then a line "in `{key.path}`" (left out when the path is empty). No line break at
// the end.
std::string render_error(std::string_view source, const TomlError& error);

// The error as a velmor::Error whose root is the rendered text; `kind` is ErrorKind::TomlRecord
// for a record that did not fit or a syntax failure met while reading a record, and
// ErrorKind::TomlDocument for a failure to parse text into an editable document.
Error to_error(std::string_view source, const TomlError& error, ErrorKind kind);

}  // namespace velmor::toml
