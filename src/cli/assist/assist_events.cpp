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

std::string_view backend_display_name(AssistBackend backend) {
  return backend == AssistBackend::codex ? "Codex" : "Claude Code";
}

}  // namespace velmor::cli
