// Both assistants' to-do lists as one `plan` event, and the progress line text mode shows.
#pragma once

#include <optional>
#include <string>

#include "cli/assist/assist_types.hpp"

namespace velmor::cli {

// One step of a plan: {"doing"?, "state", "text"}, or none for an item that is not a step.
std::optional<nlohmann::json> claude_todo_step(const nlohmann::json& todo);
std::optional<nlohmann::json> codex_todo_step(const nlohmann::json& item);

// The plan event of a TodoWrite call's `todos`; none when it is not an array.
std::optional<AssistEvent> claude_plan_event(const nlohmann::json& todos);
// The plan event of a Codex `todo_list` item; none when its `items` is not an array.
std::optional<AssistEvent> codex_plan_event(const nlohmann::json& item);

// "  [done/total] label" (without a line break) for a plan event, or none.
std::optional<std::string> plan_progress_line(const AssistEvent& plan);

}  // namespace velmor::cli
