// Errors of the TOML library, and their text as users read it. A failure met parsing or reading
// TOML is an Error whose root is the bare message and which knows where it lies (Error::span and
// Error::key_path); where the source text is known, to_error turns it into the text users read.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// A failure of the text's syntax or of its keys, at `span`: of kind ErrorKind::TomlDocument, not
// yet rendered.
Error syntax_error(std::string message, Span span);

// The text of a failure over `source`, from its root message and its place:
//   TOML parse error at line {line}, column {column}
//     |
//   {line} | {the whole line as written}
//     |     ^^^
//   {message}
// Line and column are 1-based; the column counts characters from the line's start; one caret per
// byte of the offending text, at least one and never past the end of the line. Without a span:
// the message, then a line "in `{key.path}`" (left out when the path is empty). No line break at
// the end.
std::string render_error(std::string_view source, const Error& error);
// The text of a failure without a span: its root message, then the line "in `{key.path}`" when it
// lies under a key.
std::string message_under_keys(const Error& error);

// The failure as a velmor::Error whose root is the rendered text; `kind` is ErrorKind::TomlRecord
// for a record that did not fit or a syntax failure met while reading a record, and
// ErrorKind::TomlDocument for a failure to parse text into an editable document.
Error to_error(std::string_view source, const Error& error, ErrorKind kind);

}  // namespace velmor::toml
