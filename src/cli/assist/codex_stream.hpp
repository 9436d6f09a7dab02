// Codex's JSON event lines read into a turn's events. Codex is never answered on its input.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

class CodexStreamState final : public BackendStream {
 public:
  explicit CodexStreamState(std::vector<WatchedFile> watched) : watched_files(std::move(watched)) {}

  std::vector<AssistEvent> parse_event(std::string_view line) override;
  std::optional<std::string> current_session() const override { return thread_id; }
  std::optional<std::string> answer_control_request(std::string_view) const override {
    return std::nullopt;
  }

  std::vector<std::string> started;
  std::vector<WatchedFile> watched_files;
  std::optional<std::string> thread_id;
};

std::vector<AssistEvent> parse_codex_event(CodexStreamState& state, std::string_view line);

// The `tool` event of an item, when it is a tool.
std::optional<AssistEvent> codex_tool_event(const nlohmann::json& item);
// The `finished` event of a completed tool item.
AssistEvent codex_finished_event(const nlohmann::json& item);

}  // namespace velmor::cli
