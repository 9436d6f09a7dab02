/*
 * Turns each line of Claude Code's output into zero or more events for the turn.
 * parse_claude_event parses the line and hands it to one reader, chosen by its "type". What has to
 * outlast a line is kept in ClaudeStreamState: the session, the latest token usage, the watched
 * files, and the flags for text already streamed and for compaction. Lines must therefore be fed
 * in the order they were written: text deltas come before the message that repeats them, and a
 * result line reports usage gathered from earlier messages.
 */
#include "cli/assist/claude_stream.hpp"

#include <array>
#include <limits>
#include <utility>

#include "base/unicode.hpp"
#include "cli/assist/assist_events.hpp"
#include "cli/assist/line_changing.hpp"
#include "cli/assist/plan_steps.hpp"
#include "cli/assist/watched_files.hpp"

namespace velmor::cli {

namespace {

using nlohmann::json;

// The text of a string value, or none.
const std::string* claude_string(const json& value) {
  // The pointer refers into the JSON value and is valid only as long as that value;
  // parse_claude_event keeps the document alive until its reader returns.
  return value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
}

// A non-negative integer, as Claude Code writes counts.
std::optional<std::uint64_t> claude_count(const json& value) {
  // The parser stores non-negative integers as unsigned; the second test covers values held as
  // signed. A negative number, a fraction or a string gives none.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// The tools whose "tool" event names what they work on, and the input field that holds it.
struct ClaudeShownInput {
  std::string_view tool;
  std::string_view field;
};
// A tool that is not listed still gets its "tool" event, only without the "on" field.
constexpr std::array<ClaudeShownInput, 9> kClaudeShownInputs{{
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

const std::string* claude_shown_input(std::string_view tool, const json& input) {
  for (const ClaudeShownInput& shown : kClaudeShownInputs) {
    if (shown.tool == tool) return claude_string(event_field(input, shown.field));
  }
  return nullptr;
}

// The tokens of a message's usage: the sum of its four counts, none when it carries none of them.
std::optional<std::uint64_t> claude_usage_tokens(const json& usage) {
  // Empty until a count is found, so that a message without usage differs from one whose counts
  // are zero. Counts of 10, 200 and 5 with the fourth absent give 215.
  std::optional<std::uint64_t> sum;
  for (const std::string_view key : {"input_tokens", "cache_creation_input_tokens",
                                     "cache_read_input_tokens", "output_tokens"}) {
    const std::optional<std::uint64_t> count = claude_count(event_field(usage, key));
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
const std::string* claude_content_text(const json& content) {
  if (const std::string* text = claude_string(content)) return text;
  if (!content.is_array()) return nullptr;
  for (const json& block : content) {
    // The first "text" block decides: if its text is not a string the answer is none, and later
    // blocks are not tried.
    if (is_text(event_field(block, "type"), "text"))
      return claude_string(event_field(block, "text"));
  }
  return nullptr;
}

// The exit code a tool result's text begins with ("Exit code 1\n…"), when it reads as one.
std::optional<std::uint32_t> claude_exit_code(const json& result) {
  const std::string* text = claude_content_text(event_field(result, "content"));
  constexpr std::string_view kPrefix = "Exit code ";
  if (text == nullptr || !text->starts_with(kPrefix)) return std::nullopt;
  std::uint64_t code = 0;
  std::size_t digits = 0;
  for (std::size_t pos = kPrefix.size(); pos < text->size(); ++pos) {
    const char c = (*text)[pos];
    if (c < '0' || c > '9') break;
    code = code * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after every digit also keeps the 64-bit sum from overflowing, since it is below
    // 2^32 before each multiplication. 4294967295 is accepted, 4294967296 gives none.
    if (code > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    ++digits;
  }
  // "Exit code 127" followed by a newline gives 127; "Exit code -1" stops before its first digit
  // and gives none.
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(code);
}

// The output of a local (slash) command, which Claude Code hands back as a user message.
std::optional<std::string> claude_local_command_output(const json& content) {
  const std::string* text = claude_content_text(content);
  if (text == nullptr) return std::nullopt;
  constexpr std::string_view kOpen = "<local-command-stdout>";
  constexpr std::string_view kClose = "</local-command-stdout>";
  const std::string trimmed = trim(*text);
  // The shortest match is 45 characters, the 22 and 23 of the two tags with nothing between them.
  // That yields an empty string, not none, so a command that printed nothing still produces a text
  // event.
  if (trimmed.size() < kOpen.size() + kClose.size() || !trimmed.starts_with(kOpen) ||
      !trimmed.ends_with(kClose)) {
    return std::nullopt;
  }
  return trim(std::string_view(trimmed).substr(kOpen.size(),
                                               trimmed.size() - kOpen.size() - kClose.size()));
}

AssistEvent claude_text_event(std::string text) {
  return {{"event", "text"}, {"text", std::move(text)}};
}

void read_claude_assistant(ClaudeStreamState& state, const json& line,
                           std::vector<AssistEvent>& events) {
  const json& message = event_field(line, "message");
  // A message with a parent tool use comes from a subagent, whose usage says nothing about the
  // main conversation's context. Messages after a compaction boundary are passed over as well.
  if (event_field(line, "parent_tool_use_id").is_null() && !state.compacting) {
    if (const auto tokens = claude_usage_tokens(event_field(message, "usage"))) {
      // Replaced and not added up: the last counted message tells how full the context is. The
      // model is stored with it because read_claude_result looks up the window size under that
      // name.
      state.used_tokens = *tokens;
      state.usage_model = text_or(event_field(message, "model"), "");
    }
  }
  const json& content = event_field(message, "content");
  if (content.is_array()) {
    for (const json& block : content) {
      const json& type = event_field(block, "type");
      if (is_text(type, "tool_use")) {
        const json& name = event_field(block, "name");
        const json& input = event_field(block, "input");
        if (is_text(name, "TodoWrite")) {
          if (auto plan = claude_plan_event(event_field(input, "todos"))) {
            events.push_back(std::move(*plan));
          }
        } else if (!is_text(name, "AskUserQuestion")) {
          AssistEvent tool = {{"event", "tool"},
                              {"id", text_or(event_field(block, "id"), "")},
                              {"name", text_or(name, "tool")}};
          const std::string* tool_name = claude_string(name);
          if (const std::string* on =
                  tool_name == nullptr ? nullptr : claude_shown_input(*tool_name, input)) {
            tool["on"] = shorten_for_event(*on);
          }
          events.push_back(std::move(tool));
        }
      } else if (is_text(type, "text") && !state.compacting && !state.text_streamed) {
        // Reached only when no delta has streamed since the last assistant line; otherwise the
        // same text would be shown twice.
        if (const std::string* text = claude_string(event_field(block, "text"))) {
          events.push_back(claude_text_event(*text));
        }
      }
    }
  }
  // Cleared on every assistant line, so the flag covers only the deltas that arrived since the
  // previous one.
  state.text_streamed = false;
}

void read_claude_user(ClaudeStreamState& state, const json& line,
                      std::vector<AssistEvent>& events) {
  const json& content = event_field(event_field(line, "message"), "content");
  bool had_result = false;
  if (content.is_array()) {
    for (const json& block : content) {
      if (!is_text(event_field(block, "type"), "tool_result")) continue;
      had_result = true;
      const json& id = event_field(block, "id");
      // Only a literal true in "is_error" makes "ok" false; a result without that field counts as
      // a success.
      AssistEvent finished = {
          {"event", "finished"},
          {"id", claude_string(id) != nullptr ? *claude_string(id)
                                              : text_or(event_field(block, "tool_use_id"), "")},
          {"ok", !(event_field(block, "is_error") == true)}};
      if (const auto code = claude_exit_code(block)) finished["exit"] = *code;
      events.push_back(std::move(finished));
    }
  }
  // Files are compared once per line, after all its results: two results give two "finished"
  // events and then the changes, which are not tied to either tool.
  if (had_result) {
    for (AssistEvent& changed : report_changed_files(state.watched)) {
      events.push_back(std::move(changed));
    }
  }
  if (auto output = claude_local_command_output(content))
    events.push_back(claude_text_event(std::move(*output)));
}

void read_claude_system(ClaudeStreamState& state, const json& line,
                        std::vector<AssistEvent>& events) {
  const json& subtype = event_field(line, "subtype");
  if (is_text(subtype, "compact_boundary")) {
    // Stays set until the next result line; meanwhile whole-message text and usage are ignored by
    // read_claude_assistant.
    state.compacting = true;
    return;
  }
  if (!is_text(subtype, "init")) return;
  const json& session = event_field(line, "session_id");
  // An id that is not a string clears the stored session instead of leaving the earlier one in
  // place.
  state.session =
      claude_string(session) != nullptr ? std::optional(*claude_string(session)) : std::nullopt;
  events.push_back({{"event", "session"},
                    {"session", session},
                    {"model", event_field(line, "model")},
                    {"fast", is_text(event_field(line, "fast_mode_state"), "on")},
                    {"commands", event_field(line, "slash_commands")}});
}

void read_claude_result(ClaudeStreamState& state, const json& line,
                        std::vector<AssistEvent>& events) {
  state.compacting = false;
  const json& subtype = event_field(line, "subtype");
  // "ok" needs both the absence of an error and the subtype "success"; any other subtype is a
  // failure and is passed on as the reason.
  AssistEvent done = {
      {"event", "done"},
      {"ok", !(event_field(line, "is_error") == true) && is_text(subtype, "success")},
      {"reason", text_or(subtype, "ended")},
      {"turns", event_field(line, "num_turns")},
      {"ms", event_field(line, "duration_ms")},
      {"session", event_field(line, "session_id")}};
  // Context is reported only if a counted message came since the last result. The "window" field
  // is left out when the line gives no size for that model.
  if (state.usage_model) {
    json context = {{"used", state.used_tokens.value_or(0)}};
    const json& model_usage = event_field(event_field(line, "modelUsage"), *state.usage_model);
    if (const auto window = claude_count(event_field(model_usage, "contextWindow"))) {
      context["window"] = *window;
    }
    done["context"] = std::move(context);
    // Marks the usage as spent, so a later result without fresh usage does not repeat old numbers.
    // used_tokens may stay, as it is read only while a model is set.
    state.usage_model.reset();
  }
  events.push_back(std::move(done));
}

void read_claude_stream_event(ClaudeStreamState& state, const json& line,
                              std::vector<AssistEvent>& events) {
  const json& event = event_field(line, "event");
  const json& type = event_field(event, "type");
  if (is_text(type, "content_block_delta")) {
    const json& delta = event_field(event, "delta");
    const std::string* text = claude_string(event_field(delta, "text"));
    // Deltas of other types, such as a tool's partial input, produce no event and leave the flag
    // alone.
    if (is_text(event_field(delta, "type"), "text_delta") && text != nullptr) {
      state.text_streamed = true;
      events.push_back(claude_text_event(*text));
    }
  }
  // Sent as soon as the tool's block opens, before its input is complete; the "tool" event with id
  // and input follows from the assistant message. The two excluded tools have events of their own.
  if (is_text(type, "content_block_start")) {
    const json& block = event_field(event, "content_block");
    const std::string* name = claude_string(event_field(block, "name"));
    if (is_text(event_field(block, "type"), "tool_use") && name != nullptr &&
        *name != "TodoWrite" && *name != "AskUserQuestion") {
      events.push_back({{"event", "starting"}, {"name", *name}});
    }
  }
}

void read_claude_control_request(const json& line, std::vector<AssistEvent>& events) {
  const json& request = event_field(line, "request");
  if (!is_text(event_field(request, "subtype"), "can_use_tool")) return;
  // The request's id goes into the event so that an answer can be matched to the request it
  // belongs to.
  const std::string id = text_or(event_field(line, "request_id"), "");
  const json& tool_name = event_field(request, "tool_name");
  const json& input = event_field(request, "input");
  if (is_text(tool_name, "AskUserQuestion")) {
    events.push_back(
        {{"event", "question"}, {"id", id}, {"questions", event_field(input, "questions")}});
    return;
  }
  const std::string* tool = claude_string(tool_name);
  // Only a call that line_changing_tool_call returns a command for asks for approval; other
  // permission requests add no event.
  if (auto command = line_changing_tool_call(tool != nullptr ? *tool : "", input)) {
    events.push_back({{"event", "approve"}, {"id", id}, {"command", std::move(*command)}});
  }
}

}  // namespace

std::vector<AssistEvent> parse_claude_event(ClaudeStreamState& state, std::string_view line) {
  std::vector<AssistEvent> events;
  // The false argument turns exceptions off: a line that is not valid JSON gives a discarded value
  // instead of ending the turn with a throw.
  const json document = json::parse(line, nullptr, false);
  const json& type = event_field(document, "type");
  if (is_text(type, "assistant"))
    read_claude_assistant(state, document, events);
  else if (is_text(type, "user"))
    read_claude_user(state, document, events);
  else if (is_text(type, "system"))
    read_claude_system(state, document, events);
  else if (is_text(type, "result"))
    read_claude_result(state, document, events);
  else if (is_text(type, "stream_event"))
    read_claude_stream_event(state, document, events);
  else if (is_text(type, "control_request"))
    read_claude_control_request(document, events);
  return events;
}

std::vector<AssistEvent> ClaudeStreamState::parse_event(std::string_view line) {
  return parse_claude_event(*this, line);
}

std::optional<std::string> ClaudeStreamState::answer_control_request(std::string_view line) const {
  // The `cli::` qualifier is needed: the bare name would find this member first, and the call
  // would recurse without end.
  return cli::answer_control_request(line);
}

}  // namespace velmor::cli
