#include "cli/assist/claude_stream.hpp"

#include <array>
#include <limits>
#include <utility>

#include "base/unicode.hpp"
#include "cli/assist/assist_events.hpp"
#include "cli/assist/json_reading.hpp"
#include "cli/assist/line_changing.hpp"
#include "cli/assist/plan_steps.hpp"
#include "cli/assist/watched_files.hpp"

namespace velmor::cli {

namespace {

using nlohmann::json;

// A non-negative integer, as Claude Code writes counts.
std::optional<std::uint64_t> count_of(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The tools whose "tool" event names what they work on, and the input field that holds it.
struct ShownInput {
  std::string_view tool;
  std::string_view field;
};
constexpr std::array<ShownInput, 9> kShownInputs{{
    {"Bash", "command"},
    {"PowerShell", "command"},
    {"Read", "file_path"},
    {"Edit", "file_path"},
    {"Write", "file_path"},
    {"NotebookEdit", "file_path"},
    {"Glob", "pattern"},
    {"Grep", "pattern"},
    {"WebFetch", "url"},
}};

const std::string* shown_input(std::string_view tool, const json& input) {
  for (const ShownInput& shown : kShownInputs) {
    if (shown.tool == tool) return json_text_of(json_member_or_null(input, shown.field));
  }
  return nullptr;
}

// The tokens of a message's usage: the sum of its four counts, none when it carries none of them.
std::optional<std::uint64_t> usage_tokens(const json& usage) {
  std::optional<std::uint64_t> sum;
  for (const std::string_view key : {"input_tokens", "cache_creation_input_tokens",
                                     "cache_read_input_tokens", "output_tokens"}) {
    const std::optional<std::uint64_t> count = count_of(json_member_or_null(usage, key));
    if (!count) continue;
    const std::uint64_t before = sum.value_or(0);
    // Saturates rather than wrapping round to a small number.
    sum = *count > std::numeric_limits<std::uint64_t>::max() - before
              ? std::numeric_limits<std::uint64_t>::max()
              : before + *count;
  }
  return sum;
}

// A content's text: the content itself when it is a string, else the text of its first "text"
// block; none when that is not a string.
const std::string* content_text(const json& content) {
  if (const std::string* text = json_text_of(content)) return text;
  if (!content.is_array()) return nullptr;
  for (const json& block : content) {
    if (json_is_text(json_member_or_null(block, "type"), "text"))
      return json_text_of(json_member_or_null(block, "text"));
  }
  return nullptr;
}

// The exit code a tool result's text begins with ("Exit code 1\n…"), when it reads as one.
std::optional<std::uint32_t> exit_code_of(const json& result) {
  const std::string* text = content_text(json_member_or_null(result, "content"));
  constexpr std::string_view kPrefix = "Exit code ";
  if (text == nullptr || !text->starts_with(kPrefix)) return std::nullopt;
  std::uint64_t code = 0;
  std::size_t digits = 0;
  for (std::size_t pos = kPrefix.size(); pos < text->size(); ++pos) {
    const char c = (*text)[pos];
    if (c < '0' || c > '9') break;
    code = code * 10 + static_cast<std::uint64_t>(c - '0');
    if (code > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(code);
}

// The output of a local (slash) command, which Claude Code hands back as a user message.
std::optional<std::string> local_command_output(const json& content) {
  const std::string* text = content_text(content);
  if (text == nullptr) return std::nullopt;
  constexpr std::string_view kOpen = "<local-command-stdout>";
  constexpr std::string_view kClose = "</local-command-stdout>";
  const std::string trimmed = trim(*text);
  if (trimmed.size() < kOpen.size() + kClose.size() || !trimmed.starts_with(kOpen) ||
      !trimmed.ends_with(kClose)) {
    return std::nullopt;
  }
  return trim(std::string_view(trimmed).substr(kOpen.size(),
                                               trimmed.size() - kOpen.size() - kClose.size()));
}

AssistEvent text_event(std::string text) {
  return {{"event", "text"}, {"text", std::move(text)}};
}

void read_assistant(ClaudeStreamState& state, const json& line, std::vector<AssistEvent>& events) {
  const json& message = json_member_or_null(line, "message");
  if (json_member_or_null(line, "parent_tool_use_id").is_null() && !state.compacting) {
    if (const auto tokens = usage_tokens(json_member_or_null(message, "usage"))) {
      state.used_tokens = *tokens;
      state.usage_model = json_text_or(json_member_or_null(message, "model"), "");
    }
  }
  const json& content = json_member_or_null(message, "content");
  if (content.is_array()) {
    for (const json& block : content) {
      const json& type = json_member_or_null(block, "type");
      if (json_is_text(type, "tool_use")) {
        const json& name = json_member_or_null(block, "name");
        const json& input = json_member_or_null(block, "input");
        if (json_is_text(name, "TodoWrite")) {
          if (auto plan = claude_plan_event(json_member_or_null(input, "todos"))) {
            events.push_back(std::move(*plan));
          }
        } else if (!json_is_text(name, "AskUserQuestion")) {
          AssistEvent tool = {{"event", "tool"},
                              {"id", json_text_or(json_member_or_null(block, "id"), "")},
                              {"name", json_text_or(name, "tool")}};
          const std::string* tool_name = json_text_of(name);
          if (const std::string* on =
                  tool_name == nullptr ? nullptr : shown_input(*tool_name, input)) {
            tool["on"] = shorten_for_event(*on);
          }
          events.push_back(std::move(tool));
        }
      } else if (json_is_text(type, "text") && !state.compacting && !state.text_streamed) {
        if (const std::string* text = json_text_of(json_member_or_null(block, "text"))) {
          events.push_back(text_event(*text));
        }
      }
    }
  }
  state.text_streamed = false;
}

void read_user(ClaudeStreamState& state, const json& line, std::vector<AssistEvent>& events) {
  const json& content = json_member_or_null(json_member_or_null(line, "message"), "content");
  bool had_result = false;
  if (content.is_array()) {
    for (const json& block : content) {
      if (!json_is_text(json_member_or_null(block, "type"), "tool_result")) continue;
      had_result = true;
      const json& id = json_member_or_null(block, "id");
      AssistEvent finished = {
          {"event", "finished"},
          {"id", json_text_of(id) != nullptr
                     ? *json_text_of(id)
                     : json_text_or(json_member_or_null(block, "tool_use_id"), "")},
          {"ok", !(json_member_or_null(block, "is_error") == true)}};
      if (const auto code = exit_code_of(block)) finished["exit"] = *code;
      events.push_back(std::move(finished));
    }
  }
  if (had_result) {
    for (AssistEvent& changed : report_changed_files(state.watched)) {
      events.push_back(std::move(changed));
    }
  }
  if (auto output = local_command_output(content)) events.push_back(text_event(std::move(*output)));
}

void read_system(ClaudeStreamState& state, const json& line, std::vector<AssistEvent>& events) {
  const json& subtype = json_member_or_null(line, "subtype");
  if (json_is_text(subtype, "compact_boundary")) {
    state.compacting = true;
    return;
  }
  if (!json_is_text(subtype, "init")) return;
  const json& session = json_member_or_null(line, "session_id");
  state.session =
      json_text_of(session) != nullptr ? std::optional(*json_text_of(session)) : std::nullopt;
  events.push_back({{"event", "session"},
                    {"session", session},
                    {"model", json_member_or_null(line, "model")},
                    {"fast", json_is_text(json_member_or_null(line, "fast_mode_state"), "on")},
                    {"commands", json_member_or_null(line, "slash_commands")}});
}

void read_result(ClaudeStreamState& state, const json& line, std::vector<AssistEvent>& events) {
  state.compacting = false;
  const json& subtype = json_member_or_null(line, "subtype");
  AssistEvent done = {
      {"event", "done"},
      {"ok", !(json_member_or_null(line, "is_error") == true) && json_is_text(subtype, "success")},
      {"reason", json_text_or(subtype, "ended")},
      {"turns", json_member_or_null(line, "num_turns")},
      {"ms", json_member_or_null(line, "duration_ms")},
      {"session", json_member_or_null(line, "session_id")}};
  if (state.usage_model) {
    json context = {{"used", state.used_tokens.value_or(0)}};
    const json& model_usage =
        json_member_or_null(json_member_or_null(line, "modelUsage"), *state.usage_model);
    if (const auto window = count_of(json_member_or_null(model_usage, "contextWindow"))) {
      context["window"] = *window;
    }
    done["context"] = std::move(context);
    state.usage_model.reset();
  }
  events.push_back(std::move(done));
}

void read_stream_event(ClaudeStreamState& state, const json& line,
                       std::vector<AssistEvent>& events) {
  const json& event = json_member_or_null(line, "event");
  const json& type = json_member_or_null(event, "type");
  if (json_is_text(type, "content_block_delta")) {
    const json& delta = json_member_or_null(event, "delta");
    const std::string* text = json_text_of(json_member_or_null(delta, "text"));
    if (json_is_text(json_member_or_null(delta, "type"), "text_delta") && text != nullptr) {
      state.text_streamed = true;
      events.push_back(text_event(*text));
    }
  }
  if (json_is_text(type, "content_block_start")) {
    const json& block = json_member_or_null(event, "content_block");
    const std::string* name = json_text_of(json_member_or_null(block, "name"));
    if (json_is_text(json_member_or_null(block, "type"), "tool_use") && name != nullptr &&
        *name != "TodoWrite" && *name != "AskUserQuestion") {
      events.push_back({{"event", "starting"}, {"name", *name}});
    }
  }
}

void read_control_request(const json& line, std::vector<AssistEvent>& events) {
  const json& request = json_member_or_null(line, "request");
  if (!json_is_text(json_member_or_null(request, "subtype"), "can_use_tool")) return;
  const std::string id = json_text_or(json_member_or_null(line, "request_id"), "");
  const json& tool_name = json_member_or_null(request, "tool_name");
  const json& input = json_member_or_null(request, "input");
  if (json_is_text(tool_name, "AskUserQuestion")) {
    events.push_back({{"event", "question"},
                      {"id", id},
                      {"questions", json_member_or_null(input, "questions")}});
    return;
  }
  const std::string* tool = json_text_of(tool_name);
  if (auto command = line_changing_tool_call(tool != nullptr ? *tool : "", input)) {
    events.push_back({{"event", "approve"}, {"id", id}, {"command", std::move(*command)}});
  }
}

}  // namespace

std::vector<AssistEvent> parse_claude_event(ClaudeStreamState& state, std::string_view line) {
  std::vector<AssistEvent> events;
  const json document = json::parse(line, nullptr, false);
  const json& type = json_member_or_null(document, "type");
  if (json_is_text(type, "assistant"))
    read_assistant(state, document, events);
  else if (json_is_text(type, "user"))
    read_user(state, document, events);
  else if (json_is_text(type, "system"))
    read_system(state, document, events);
  else if (json_is_text(type, "result"))
    read_result(state, document, events);
  else if (json_is_text(type, "stream_event"))
    read_stream_event(state, document, events);
  else if (json_is_text(type, "control_request"))
    read_control_request(document, events);
  return events;
}

std::vector<AssistEvent> ClaudeStreamState::parse_event(std::string_view line) {
  return parse_claude_event(*this, line);
}

std::optional<std::string> ClaudeStreamState::answer_control_request(std::string_view line) const {
  return cli::answer_control_request(line);
}

}  // namespace velmor::cli
