/*
 * Brings Claude's and Codex's to-do lists into one plan event with the states "done", "active" and
 * "pending", and sums such an event up in a line. The two plan functions share plan_from_items and
 * differ only in how an item becomes a step; plan_progress_line reads the shared form, so it need
 * not know which assistant wrote the list.
 */
#include "cli/assist/plan_steps.hpp"

#include <cstddef>
#include <string_view>

#include <fmt/format.h>

#include "cli/assist/assist_events.hpp"

namespace velmor::cli {

namespace {

// The plan event of a list of assistant items, each turned into a step or left out.
template <typename ToStep>
AssistEvent plan_from_items(const nlohmann::json& items, ToStep to_step) {
  nlohmann::json steps = nlohmann::json::array();
  for (const auto& element : items) {
    // Items that are not steps are dropped here, so they do not count towards the total in the
    // progress line either.
    if (auto step = to_step(element)) steps.push_back(std::move(*step));
  }
  return AssistEvent{{"event", "plan"}, {"steps", std::move(steps)}};
}

bool step_state_is(const nlohmann::json& step, std::string_view state) {
  return is_text(event_field(step, "state"), state);
}

// What the progress line calls a step: its wording while under way, else the step itself.
std::string progress_label(const nlohmann::json& step) {
  const auto& doing = event_field(step, "doing");
  return doing.is_string() ? doing.get<std::string>() : text_or(event_field(step, "text"), "");
}

}  // namespace

std::optional<nlohmann::json> claude_todo_step(const nlohmann::json& todo) {
  const auto& content = event_field(todo, "content");
  if (!content.is_string()) return std::nullopt;
  const auto& status = event_field(todo, "status");
  // Also what a missing or unknown status ends up as.
  std::string state = "pending";
  if (is_text(status, "completed")) {
    state = "done";
  } else if (is_text(status, "in_progress")) {
    state = "active";
  }
  nlohmann::json step{{"state", std::move(state)}, {"text", content}};
  if (const auto& doing = event_field(todo, "activeForm"); doing.is_string()) step["doing"] = doing;
  return step;
}

std::optional<nlohmann::json> codex_todo_step(const nlohmann::json& item) {
  const auto& text = event_field(item, "text");
  if (!text.is_string()) return std::nullopt;
  const bool completed = event_field(item, "completed") == true;  // not the text "true"
  // Codex items carry only a completed mark, so none of them becomes "active".
  return nlohmann::json{{"state", completed ? "done" : "pending"}, {"text", text}};
}

std::optional<AssistEvent> claude_plan_event(const nlohmann::json& todos) {
  if (!todos.is_array()) return std::nullopt;
  return plan_from_items(todos, claude_todo_step);
}

std::optional<AssistEvent> codex_plan_event(const nlohmann::json& item) {
  const auto& items = event_field(item, "items");
  if (!items.is_array()) return std::nullopt;
  return plan_from_items(items, codex_todo_step);
}

// Shows the first active step, else the first one not done: for the states done, pending, active
// it gives "  [1/3] " and the third step's label. An empty plan gives no line.
std::optional<std::string> plan_progress_line(const AssistEvent& plan) {
  const auto& steps = event_field(plan, "steps");
  if (!steps.is_array() || steps.empty()) return std::nullopt;
  std::size_t done = 0;
  const nlohmann::json* active = nullptr;
  const nlohmann::json* not_done = nullptr;
  for (const auto& step : steps) {
    if (step_state_is(step, "done")) {
      ++done;
      continue;
    }
    if (not_done == nullptr) not_done = &step;
    if (active == nullptr && step_state_is(step, "active")) active = &step;
  }
  const nlohmann::json* shown = active != nullptr ? active : not_done;
  // No step was left over, so every one is done and both numbers are equal.
  if (shown == nullptr) return fmt::format("  [{}/{}] all done", done, steps.size());
  return fmt::format("  [{}/{}] {}", done, steps.size(), progress_label(*shown));
}

}  // namespace velmor::cli
