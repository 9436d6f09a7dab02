/*
 * Turns one assistant event into the text a person sees, split between standard output and
 * standard error. event_text reads the event's kind and picks the wording, using small helpers
 * that accept a field only when it has the expected type, so a malformed event falls back to a
 * placeholder or prints nothing. The answer and its closing newline go to standard output;
 * progress, questions, approvals and failures go to standard error. Nothing here keeps state
 * between events.
 */
#include "cli/assist/turn_text.hpp"

#include <fmt/format.h>
#include <string_view>

#include "cli/assist/assist_events.hpp"
#include "cli/assist/plan_steps.hpp"

namespace velmor::cli {
namespace {

// The text under `key`, or `fallback` when it is missing or no string.
std::string shown_text_or(const AssistEvent& object, std::string_view key,
                          std::string_view fallback) {
  return text_or(event_field(object, key), fallback);
}

bool shows_text(const AssistEvent& object, std::string_view key) {
  return event_field(object, key).is_string();
}

// Whether `key` holds the boolean `value`.
bool shown_boolean_is(const AssistEvent& object, std::string_view key, bool value) {
  // A missing or non-boolean field equals neither true nor false, so callers must choose which
  // value to ask about.
  const nlohmann::json& field = event_field(object, key);
  return field.is_boolean() && field.get<bool>() == value;
}

// Null for a missing field or one that is no array; otherwise a pointer to the field itself, good
// only while the event lives.
const AssistEvent* shown_array(const AssistEvent& object, std::string_view key) {
  const nlohmann::json& field = event_field(object, key);
  return field.is_array() ? &field : nullptr;
}

std::string turn_answer_hint(const std::optional<std::string>& session) {
  if (session)
    return fmt::format("Answer with: velmor assist --resume {} \"<your answer>\"\n", *session);
  return "Answer in the next turn, with --resume.\n";
}

std::string turn_approval_hint(const std::optional<std::string>& session) {
  if (session) {
    return fmt::format(
        "To run it: velmor assist --resume {} --approve '<the command above>' \"yes\"\n", *session);
  }
  return "To run it, answer with --resume and --approve '<the command above>'.\n";
}

std::string turn_question_text(const AssistEvent& event,
                               const std::optional<std::string>& session) {
  std::string err;
  if (const AssistEvent* questions = shown_array(event, "questions")) {
    for (const AssistEvent& question : *questions) {
      err += fmt::format("\n? {}\n", shown_text_or(question, "question", "?"));
      const AssistEvent* options = shown_array(question, "options");
      if (options == nullptr) continue;
      for (const AssistEvent& option : *options) {
        const std::string label = shown_text_or(option, "label", "");
        if (shows_text(option, "description")) {
          err += fmt::format("    {} -- {}\n", label, shown_text_or(option, "description", ""));
        } else {
          err += fmt::format("    {}\n", label);
        }
      }
    }
  }
  // The hint follows even when the event holds no `questions` array, so the user still learns how
  // to reply.
  return err + turn_answer_hint(session);
}

}  // namespace

EventText event_text(const AssistEvent& event, const std::optional<std::string>& session) {
  const std::string kind = shown_text_or(event, "event", "");
  EventText text;
  if (kind == "text") {
    text.out = shown_text_or(event, "text", "");
  } else if (kind == "starting") {
    text.err = fmt::format("  {}: …\n", shown_text_or(event, "name", "?"));
  } else if (kind == "tool") {
    const std::string name = shown_text_or(event, "name", "?");
    text.err = shows_text(event, "on")
                   ? fmt::format("  {}: {}\n", name, shown_text_or(event, "on", ""))
                   : fmt::format("  {}\n", name);
  } else if (kind == "finished") {
    // Success prints nothing, and so does an event without `ok`; only an explicit false is
    // reported.
    if (shown_boolean_is(event, "ok", false)) text.err = "  failed\n";
  } else if (kind == "plan") {
    if (const std::optional<std::string> line = plan_progress_line(event)) text.err = *line + "\n";
  } else if (kind == "question") {
    text.err = turn_question_text(event, session);
  } else if (kind == "approve") {
    text.err = fmt::format("\n? This changes a running line, and was not run:\n    {}\n{}",
                           shown_text_or(event, "command", "?"), turn_approval_hint(session));
  } else if (kind == "done") {
    // Text events are passed on with no newline added, so this one ends the answer's last line.
    text.out = "\n";
    // Here the test is for an explicit true, so a reason with `ok` missing is still shown.
    if (shows_text(event, "reason") && !shown_boolean_is(event, "ok", true)) {
      text.err = shown_text_or(event, "reason", "") + "\n";
    }
  }
  return text;
}

}  // namespace velmor::cli
