#include "cli/assist/plan_steps.hpp"

#include <cstddef>

#include <fmt/format.h>

namespace velmor::cli {

namespace {

// The plan event of a list of assistant items, each turned into a step or left out.
template <typename ToStep>
AssistEvent plan_event(const nlohmann::json& items, ToStep to_step) {
  nlohmann::json steps = nlohmann::json::array();
  for (const auto& element : items) {
    if (auto step = to_step(element)) steps.push_back(std::move(*step));
  }
  return AssistEvent{{"event", "plan"}, {"steps", std::move(steps)}};
}

// The member `key` of `value` when `value` is an object that has it, else null.
const nlohmann::json& member(const nlohmann::json& value, const char* key) {
  static const nlohmann::json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(key);
  return found == value.end() ? kNull : *found;
}

bool is_done(const nlohmann::json& step) {
  const auto& state = member(step, "state");
  return state.is_string() && state.get_ref<const std::string&>() == "done";
}

bool is_active(const nlohmann::json& step) {
  const auto& state = member(step, "state");
  return state.is_string() && state.get_ref<const std::string&>() == "active";
}

std::string step_label(const nlohmann::json& step) {
  if (const auto& doing = member(step, "doing"); doing.is_string()) return doing.get<std::string>();
  if (const auto& text = member(step, "text"); text.is_string()) return text.get<std::string>();
  return {};
}

}  // namespace

std::optional<nlohmann::json> claude_todo_step(const nlohmann::json& todo) {
  const auto& content = member(todo, "content");
  if (!content.is_string()) return std::nullopt;
  const auto& status = member(todo, "status");
  std::string state = "pending";
  if (status == "completed") {
    state = "done";
  } else if (status == "in_progress") {
    state = "active";
  }
  nlohmann::json step{{"state", std::move(state)}, {"text", content}};
  if (const auto& doing = member(todo, "activeForm"); doing.is_string()) step["doing"] = doing;
  return step;
}

std::optional<nlohmann::json> codex_todo_step(const nlohmann::json& item) {
  const auto& text = member(item, "text");
  if (!text.is_string()) return std::nullopt;
  const bool completed = member(item, "completed") == true;
  return nlohmann::json{{"state", completed ? "done" : "pending"}, {"text", text}};
}

std::optional<AssistEvent> claude_plan_event(const nlohmann::json& todos) {
  if (!todos.is_array()) return std::nullopt;
  return plan_event(todos, claude_todo_step);
}

std::optional<AssistEvent> codex_plan_event(const nlohmann::json& item) {
  const auto& items = member(item, "items");
  if (!items.is_array()) return std::nullopt;
  return plan_event(items, codex_todo_step);
}

std::optional<std::string> plan_progress_line(const AssistEvent& plan) {
  const auto& steps = member(plan, "steps");
  if (!steps.is_array() || steps.empty()) return std::nullopt;
  std::size_t done = 0;
  const nlohmann::json* active = nullptr;
  const nlohmann::json* not_done = nullptr;
  for (const auto& step : steps) {
    if (is_done(step)) {
      ++done;
      continue;
    }
    if (not_done == nullptr) not_done = &step;
    if (active == nullptr && is_active(step)) active = &step;
  }
  const nlohmann::json* shown = active != nullptr ? active : not_done;
  if (shown == nullptr) return fmt::format("  [{}/{}] all done", done, steps.size());
  return fmt::format("  [{}/{}] {}", done, steps.size(), step_label(*shown));
}

}  // namespace velmor::cli
