// The JSON texts of the terms and support commands: strings escape only `"`, `\` and characters
// below U+0020 (everything else goes as UTF-8), members in byte order; the support request body
// is pretty-printed with two spaces a level.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmor::cli {

// `text` as a JSON string, quotes included; ill-formed UTF-8 becomes U+FFFD.
std::string support_json_string(std::string_view text);

// Compact: no spaces between tokens.
std::string support_json_compact(const nlohmann::json& value);

// One member or element a line, two more spaces a level, ": " after a name, `[]` and `{}` for
// empty containers, no line break at the end.
std::string support_json_pretty(const nlohmann::json& value);

}  // namespace velmor::cli
