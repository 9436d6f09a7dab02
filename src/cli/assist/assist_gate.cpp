#include "cli/assist/assist_gate.hpp"

#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json_write.hpp"
#include "base/unicode.hpp"
#include "cli/assist/assist_events.hpp"
#include "cli/assist/assist_types.hpp"
#include "cli/assist/line_changing.hpp"
#include "cli/shell/text_helpers.hpp"
#include "platform/home.hpp"

namespace velmor::cli {

namespace {

std::string ask_line(std::string_view line_changing) {
  const nlohmann::json decision = {
      {"hookSpecificOutput",
       {{"hookEventName", "PreToolUse"},
        {"permissionDecision", "ask"},
        {"permissionDecisionReason",
         "`" + std::string(line_changing) +
             "` changes a running line, and the person has not said yes to it"}}}};
  return json_text(decision);
}

}  // namespace

std::optional<std::string> gate_decision(std::string_view hook_input,
                                         const std::optional<std::string>& approved) {
  const nlohmann::json input = nlohmann::json::parse(hook_input, nullptr, false);
  if (input.is_discarded()) return std::nullopt;
  const std::optional<std::string> command = line_changing_tool_call(
      text_or(event_field(input, "tool_name"), ""), event_field(input, "tool_input"));
  if (!command) return std::nullopt;
  // The whole command must be the one approved, not only its line-changing part.
  if (approved && trim(*approved) == trim(*command)) return std::nullopt;
  const std::optional<std::string> line_changing = line_changing_in_shell(*command);
  if (!line_changing) return std::nullopt;
  return ask_line(*line_changing);
}

Result<int> assist_gate() {
  // No limit on the size: an input refused for its size would end the hook with an error, and
  // Claude Code runs the command when its hook fails.
  VELMOR_TRY_ASSIGN(std::string input, read_standard_input_text(SIZE_MAX));
  if (const std::optional<std::string> decision =
          gate_decision(input, env_text(kAssistApprovedVariable))) {
    print_stdout(*decision + "\n");
  }
  return 0;
}

}  // namespace velmor::cli
