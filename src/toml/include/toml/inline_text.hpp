// A TOML value written out as TOML text on one line, for messages that quote a setting.
#pragma once

#include <string>
#include <string_view>

#include "toml/document.hpp"
#include "toml/value.hpp"

namespace velmor {

// How the scalars whose TOML text has more than one form are written.
struct InlineTextStyle {
  std::string (*string)(std::string_view) = toml::quote_string;
  std::string (*floating)(double) = toml::float_text;
  // Table keys in ascending byte order; false keeps each table's own order.
  bool sorted_keys = true;
};

// Strings with their TOML quotes, numbers and booleans as TOML writes them, date-times as
// written, arrays as `[1, 2]` and tables inline as `{ a = 1, b = "x" }` (keys in byte order
// unless the style keeps the table's order).
std::string toml_inline_text(const toml::Value& value, const InlineTextStyle& style = {});

// A flat table as TOML text: one `key = value` line per entry, keys in byte order (bare when they
// can be), values inline as above in the style given.
std::string toml_lines(const toml::Table& table, const InlineTextStyle& style = {});

}  // namespace velmor
