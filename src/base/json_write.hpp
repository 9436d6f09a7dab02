// The one writer of the JSON this system gives out: compact, object keys in ascending byte order
// at every depth, integers as integers, floats in plain decimal ("5.0", never an exponent),
// non-finite floats as null, and every control character escaped.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmor {

// Appends the text of `value` to `out`.
void json_write(std::string& out, const nlohmann::json& value);
void json_write(std::string& out, const nlohmann::ordered_json& value);

std::string json_text(const nlohmann::json& value);
std::string json_text(const nlohmann::ordered_json& value);

// Appends `text` as a JSON string, quotes included. `"` and `\` are escaped, U+0000..U+001F and
// U+007F are written \b \f \n \r \t or \u00XX, other characters pass as UTF-8; ill-formed UTF-8
// becomes U+FFFD.
void json_write_string(std::string& out, std::string_view text);

}  // namespace velmor
