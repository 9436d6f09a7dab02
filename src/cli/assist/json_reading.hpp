// Reading the JSON lines the assistants write, where a missing member, a member of something that
// is not an object and a value of another kind all read as absent.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmor::cli {

// The member `key` of `value` when `value` is an object that has it, else null.
const nlohmann::json& json_member_or_null(const nlohmann::json& value, std::string_view key);

// The text of a string value, or none.
const std::string* json_text_of(const nlohmann::json& value);

// Whether the value is a string equal to `text`.
bool json_is_text(const nlohmann::json& value, std::string_view text);

// The text of a string value, else `fallback`.
std::string json_text_or(const nlohmann::json& value, std::string_view fallback);

}  // namespace velmor::cli
