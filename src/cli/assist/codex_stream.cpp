/*
 * Turns Codex's output, one JSON line at a time, into the events of a turn. parse_codex_event
 * picks a branch by the line's top-level `type`; item lines then go through the tool, finish or
 * plan helpers. The state carries what must outlast a line: the session id that a done event
 * repeats, the ids of started tools and the watched files. Lines therefore have to be fed in order
 * with the same state. A line that is not JSON, or whose type is unknown or not a string, gives no
 * events.
 */
#include "cli/assist/codex_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "cli/assist/assist_events.hpp"
#include "cli/assist/plan_steps.hpp"
#include "cli/assist/watched_files.hpp"

namespace velmor::cli {

namespace {

// An item's id as the events carry it: empty when it is not a string.
std::string codex_item_id(const nlohmann::json& item) {
  return text_or(event_field(item, "id"), "");
}

// Null until a thread.started line has brought a string id, so a done event has its `session` key
// either way.
nlohmann::json codex_session(const CodexStreamState& state) {
  return state.thread_id ? nlohmann::json(*state.thread_id) : nlohmann::json();
}

AssistEvent codex_done_event(const CodexStreamState& state, bool ok, std::string reason) {
  return AssistEvent{{"event", "done"},
                     {"ok", ok},
                     {"reason", std::move(reason)},
                     {"session", codex_session(state)}};
}

// The error event of an object's `message`, when it is a string.
void add_codex_error(std::vector<AssistEvent>& events, const nlohmann::json& holder) {
  const auto& message = event_field(holder, "message");
  if (message.is_string()) events.push_back(AssistEvent{{"error", message}, {"event", "error"}});
}

void add_codex_plan(std::vector<AssistEvent>& events, const nlohmann::json& item) {
  if (auto plan = codex_plan_event(item)) events.push_back(std::move(*plan));
}

// The paths a file_change item touches, in order, joined with ", ".
std::string file_change_paths(const nlohmann::json& item) {
  std::string joined;
  const auto& changes = event_field(item, "changes");
  if (!changes.is_array()) return joined;
  for (const auto& change : changes) {
    const auto& path = event_field(change, "path");
    // Skipped before the separator is added, so changes with the paths a.cpp, none and b.cpp give
    // "a.cpp, b.cpp".
    if (!path.is_string()) continue;
    if (!joined.empty()) joined += ", ";
    joined += path.get_ref<const std::string&>();
  }
  return joined;
}

// A command's exit code when it is an integer that a signed 64-bit number holds.
std::optional<std::int64_t> codex_exit_code(const nlohmann::json& value) {
  // The JSON parser stores non-negative numbers as unsigned, and is_number_integer is true for
  // those too, so this case has to come first: 9223372036854775808 would otherwise wrap to a
  // negative code instead of reading as none.
  if (value.is_number_unsigned()) {
    const auto code = value.get<std::uint64_t>();
    if (code > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(code);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The events of an item.completed line. A to-do list, an error or a message gives at most one
// event; a tool gives its start line if that is still owed, then its finish, then what
// report_changed_files returns.
std::vector<AssistEvent> codex_completed_events(CodexStreamState& state, const nlohmann::json& item,
                                                const std::string& id) {
  std::vector<AssistEvent> events;
  const auto& type = event_field(item, "type");
  if (is_text(type, "todo_list")) {
    add_codex_plan(events, item);
  } else if (is_text(type, "error")) {
    add_codex_error(events, item);
  } else if (is_text(type, "agent_message")) {
    const auto& text = event_field(item, "text");
    if (text.is_string()) events.push_back(AssistEvent{{"event", "text"}, {"text", text}});
  } else if (auto tool = codex_tool_event(item)) {
    // A tool whose start was never seen still gets its line before it finishes.
    if (std::find(state.started.begin(), state.started.end(), id) == state.started.end()) {
      events.push_back(std::move(*tool));
    }
    events.push_back(codex_finished_event(item));
    for (auto& changed : report_changed_files(state.watched_files)) {
      events.push_back(std::move(changed));
    }
  }
  return events;
}

}  // namespace

std::vector<AssistEvent> CodexStreamState::parse_event(std::string_view line) {
  return parse_codex_event(*this, line);
}

std::vector<AssistEvent> parse_codex_event(CodexStreamState& state, std::string_view line) {
  const auto document = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return {};
  const auto& item = event_field(document, "item");
  const std::string id = codex_item_id(item);
  const auto& type_value = event_field(document, "type");
  if (!type_value.is_string()) return {};
  const auto& type = type_value.get_ref<const std::string&>();
  const bool todo_list = is_text(event_field(item, "type"), "todo_list");

  std::vector<AssistEvent> events;
  if (type == "thread.started") {
    const auto& thread = event_field(document, "thread_id");
    // A thread_id that is not a string clears the stored one, so current_session does not go on
    // returning an earlier thread's id.
    state.thread_id =
        thread.is_string() ? std::optional<std::string>(thread.get<std::string>()) : std::nullopt;
    events.push_back(AssistEvent{{"event", "session"}, {"session", thread}});
  } else if (type == "turn.completed") {
    events.push_back(codex_done_event(state, true, "success"));
  } else if (type == "turn.failed") {
    const auto& message = event_field(event_field(document, "error"), "message");
    events.push_back(codex_done_event(state, false, text_or(message, "the turn failed")));
  } else if (type == "error") {
    add_codex_error(events, document);
  } else if (type == "item.started") {
    if (todo_list) {
      add_codex_plan(events, item);
    } else if (auto tool = codex_tool_event(item)) {
      // Remembered so that item.completed with the same id does not announce the tool a second
      // time.
      state.started.push_back(id);
      events.push_back(std::move(*tool));
    }
  } else if (type == "item.updated") {
    // Updates matter only for to-do lists; a tool is reported at its start and its end.
    if (todo_list) add_codex_plan(events, item);
  } else if (type == "item.completed") {
    events = codex_completed_events(state, item, id);
  }
  return events;
}

// Maps four item types to a tool name and, for three of them, an `on` text when the item has one
// to show. Any other type gives none, which the callers use as the test for whether an item is a
// tool at all.
std::optional<AssistEvent> codex_tool_event(const nlohmann::json& item) {
  const auto& type_value = event_field(item, "type");
  if (!type_value.is_string()) return std::nullopt;
  const auto& type = type_value.get_ref<const std::string&>();
  std::string name;
  std::optional<std::string> on;
  if (type == "command_execution") {
    name = "Shell";
    if (const auto& command = event_field(item, "command"); command.is_string()) {
      on = shorten_for_event(command.get_ref<const std::string&>());
    }
  } else if (type == "file_change") {
    name = "Edit";
    if (const auto paths = file_change_paths(item); !paths.empty()) on = shorten_for_event(paths);
  } else if (type == "mcp_tool_call") {
    // A server "files" with a tool "read" gives "files.read"; with neither of them a string, the
    // name is "mcp.tool".
    name = text_or(event_field(item, "server"), "mcp") + "." +
           text_or(event_field(item, "tool"), "tool");
  } else if (type == "web_search") {
    name = "WebSearch";
    if (const auto& query = event_field(item, "query"); query.is_string()) {
      on = shorten_for_event(query.get_ref<const std::string&>());
    }
  } else {
    return std::nullopt;
  }
  AssistEvent event{{"event", "tool"}, {"id", codex_item_id(item)}, {"name", std::move(name)}};
  if (on) event["on"] = std::move(*on);
  return event;
}

// Success depends on the type: a web search counts as ok whatever its status, while the others
// need "completed" and more. A completed command with exit_code 2 gives ok false and exit 2; one
// with status "failed" and exit_code 0 gives ok false and no `exit`.
AssistEvent codex_finished_event(const nlohmann::json& item) {
  const auto& type = event_field(item, "type");
  bool ok = is_text(event_field(item, "status"), "completed");
  // A command's exit code other than 0; 0 when there is none to report.
  std::int64_t failed_exit = 0;
  if (is_text(type, "web_search")) {
    ok = true;
  } else if (is_text(type, "mcp_tool_call")) {
    ok = ok && event_field(item, "error").is_null();
  } else if (is_text(type, "command_execution")) {
    // An exit code that is absent or out of range reads as 0 here, which leaves the verdict to the
    // status.
    failed_exit = codex_exit_code(event_field(item, "exit_code")).value_or(0);
    if (failed_exit != 0) ok = false;
  }
  AssistEvent event{{"event", "finished"}, {"id", codex_item_id(item)}, {"ok", ok}};
  if (failed_exit != 0) event["exit"] = failed_exit;
  return event;
}

}  // namespace velmor::cli
