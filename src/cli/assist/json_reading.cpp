/*
 * Reads JSON values without throwing on a wrong kind; the text helpers all build on json_text_of.
 */
#include "cli/assist/json_reading.hpp"

namespace velmor::cli {

const nlohmann::json& json_member_or_null(const nlohmann::json& value, std::string_view key) {
  // One shared null lets a missing member be returned by reference. A found member lives inside
  // `value`, so the result must not outlive it.
  static const nlohmann::json null_value;
  if (!value.is_object()) return null_value;
  const auto found = value.find(key);
  return found == value.end() ? null_value : *found;
}

const std::string* json_text_of(const nlohmann::json& value) {
  return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

bool json_is_text(const nlohmann::json& value, std::string_view text) {
  const std::string* own = json_text_of(value);
  return own != nullptr && *own == text;
}

std::string json_text_or(const nlohmann::json& value, std::string_view fallback) {
  const std::string* own = json_text_of(value);
  return own != nullptr ? *own : std::string(fallback);
}

}  // namespace velmor::cli
