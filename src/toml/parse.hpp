// Parsing TOML text into the plain value view.
#pragma once

#include <optional>
#include <string_view>

#include "toml/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// Parses a whole TOML 1.0 document into its top-level table, every value with its span. On a
// syntax failure returns none and fills `error` with the message and the offending span.
std::optional<Value> parse_value(std::string_view text, TomlError& error);

}  // namespace velmor::toml
