// Parsing TOML text into the plain value view.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "toml/error.hpp"
#include "toml/value.hpp"

namespace velmor::toml {

// Parses a whole TOML 1.0 document into its top-level table, every value with its span. A syntax
// failure, of kind ErrorKind::TomlDocument, has the message and the offending span, not yet
// rendered (see to_error).
Result<Value> parse_value(std::string_view text);

}  // namespace velmor::toml
