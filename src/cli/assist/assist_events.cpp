#include "cli/assist/assist_events.hpp"

#include "base/utf8.hpp"
#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

namespace {
constexpr std::size_t kShownCharacters = 90;
}  // namespace

std::string shorten_for_event(std::string_view text) {
  if (utf8_length(text) <= kShownCharacters) return std::string(text);
  std::string shown(text.substr(0, utf8_byte_offset(text, kShownCharacters)));
  shown += "\u2026";
  return shown;
}

const nlohmann::json& event_field(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json kMissing;
  if (!value.is_object()) return kMissing;
  const auto found = value.find(key);
  return found == value.end() ? kMissing : *found;
}

bool is_text(const nlohmann::json& value, std::string_view text) {
  return value.is_string() && value.get_ref<const std::string&>() == text;
}

std::string text_or(const nlohmann::json& value, std::string_view fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

std::string_view backend_display_name(AssistBackend backend) {
  return backend == AssistBackend::codex ? "Codex" : "Claude Code";
}

}  // namespace velmor::cli
