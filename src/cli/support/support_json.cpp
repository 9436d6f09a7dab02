#include "cli/support/support_json.hpp"

#include "base/json_write.hpp"

namespace velmor::cli {

namespace {

// The escapes these texts were fixed with: only \n, \r and \t by name, U+007F as it is.
constexpr JsonEscapes kSupportEscapes{.backspace_formfeed_named = false, .delete_escaped = false};

}  // namespace

std::string support_json_string(std::string_view text) {
  std::string out;
  json_write_string(out, text, kSupportEscapes);
  return out;
}

std::string support_json_compact(const nlohmann::json& value) {
  return json_text(value, JsonStyle{.escapes = kSupportEscapes});
}

std::string support_json_pretty(const nlohmann::json& value) {
  return json_text(value, JsonStyle{.indent = 2, .escapes = kSupportEscapes});
}

}  // namespace velmor::cli
