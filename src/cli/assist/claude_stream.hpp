// Claude Code's stream-json output, one JSON object a line, read into a turn's events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

class ClaudeStreamState final : public BackendStream {
 public:
  explicit ClaudeStreamState(std::vector<WatchedFile> watched) : watched(std::move(watched)) {}

  std::vector<AssistEvent> parse_event(std::string_view line) override;
  std::optional<std::string> current_session() const override { return session; }
  std::optional<std::string> answer_control_request(std::string_view line) const override;

  std::vector<WatchedFile> watched;
  std::optional<std::string> session;
  std::optional<std::uint64_t> used_tokens;
  std::optional<std::string> usage_model;
  bool text_streamed = false;
  bool compacting = false;
};

// The events of one line of Claude Code's output; the state may change.
std::vector<AssistEvent> parse_claude_event(ClaudeStreamState& state, std::string_view line);

}  // namespace velmor::cli
