// Small pieces both assistants' readers share.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmor::cli {

// A text shown on a tool's line: more than 90 characters become the first 90 and "…".
std::string shorten_for_event(std::string_view text);

// The member `key` of `value`, read as the assistants' lines are read: null when `value` is not
// an object or has no such member.
const nlohmann::json& event_field(const nlohmann::json& value, std::string_view key);

// Whether `value` is the string `text`.
bool is_text(const nlohmann::json& value, std::string_view text);

// The text of `value` when it is a string, else `fallback`.
std::string text_or(const nlohmann::json& value, std::string_view fallback);

}  // namespace velmor::cli
