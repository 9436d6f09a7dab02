// Values typed on the command line for a screen, and an element's place as a view file writes it.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "screens/view.hpp"
#include "toml/document.hpp"
#include "toml/value.hpp"

namespace velmor::screens {

// The text read as one TOML value, written in the document's default spacing; when it is not one,
// a string holding the text exactly.
toml::Item value_from_text(std::string_view text);

// The value of the document "v = {}" with the text in place; fails under "`{}` is not a TOML
// value", or with "empty value".
Result<toml::Value> parse_setting_value(std::string_view text);

// The inline table `{ col = 0, row = 0, w = 8, h = 4 }`.
toml::Item place_table(const GridPlace& place);

}  // namespace velmor::screens
