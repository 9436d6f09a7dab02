/*
 * Hands hook input and an optional approval straight to `gate_decision` and compares the line it
 * returns, with no process or pipe between them. The helpers build the input as JSON text, and one
 * table runs through one loop. A question comes back only when a shell tool is about to run a
 * line-changing command and the approval does not match that whole command. Otherwise the result
 * is empty, also for input that cannot be read.
 */
#include "cli/assist/assist_gate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json_write.hpp"
#include "cli/assist/gate_run.hpp"

namespace velmor::cli {
namespace {

// The tool input may be any JSON value, which lets the table pass a command that is a number. Keys
// are written in sorted order, so the text starts with `hook_event_name` whatever the tool is.
std::string hook_input(std::string_view tool, const nlohmann::json& tool_input) {
  return json_text(nlohmann::json{{"hook_event_name", "PreToolUse"},
                                  {"session_id", "s-1"},
                                  {"tool_input", tool_input},
                                  {"tool_name", tool}});
}

// The description rides along as a second key, which the gate has to pass over.
std::string bash(std::string_view command) {
  return hook_input("Bash", {{"command", command}, {"description", "run it"}});
}

// `what` is printed when a case fails. An `approved` without value means that no approval was
// given, which is a different input from an empty one. A `decision` without value means that the
// gate has nothing to say.
struct GateCase {
  const char* what;
  std::string input;
  std::optional<std::string> approved;
  std::optional<std::string> decision;
};

TEST(GateDecision, AsksOnlyForLineChangingCommandsNotApprovedAsWritten) {
  // The command starts with a harmless `cd`, so the cases can show that an approval has to cover
  // all of it: `velmor deploy line3` alone is not enough, although that is the part the question
  // is about.
  const std::string deploy = "cd seat && velmor deploy line3";
  // Spaces, tabs and line feeds around the approval or the command do not matter, but a doubled
  // space inside does. The cut-off case keeps 40 bytes, which end inside the key `session_id`, so
  // the text is no longer JSON and the gate stays silent.
  const GateCase cases[] = {
      {"deploy without approval", bash(deploy), std::nullopt, ask_decision("velmor deploy")},
      {"the same command approved", bash(deploy), deploy, std::nullopt},
      {"approval padded with spaces", bash(deploy), "  " + deploy + "  ", std::nullopt},
      {"approval ending in a newline", bash(deploy), deploy + "\n", std::nullopt},
      {"command padded, approval bare", bash("\t" + deploy + "\n"), deploy, std::nullopt},
      {"approval of another target", bash(deploy), "cd seat && velmor deploy line4",
       ask_decision("velmor deploy")},
      {"approval with a doubled inner space", bash(deploy), "cd seat &&  velmor deploy line3",
       ask_decision("velmor deploy")},
      {"approval of the line-changing part only", bash(deploy), "velmor deploy line3",
       ask_decision("velmor deploy")},
      {"empty approval", bash(deploy), "", ask_decision("velmor deploy")},
      {"the reason names the flagged command", bash("velmor run seat --online"), std::nullopt,
       ask_decision("velmor run --online")},
      {"PowerShell is asked about too",
       hook_input("PowerShell", {{"command", "velmor.exe stop line3"}}), std::nullopt,
       ask_decision("velmor stop")},
      {"a command through another shell", bash("bash -c 'velmor start line3'"), std::nullopt,
       ask_decision("velmor start")},
      {"a Bash call that changes nothing", bash("velmor validate seat"), std::nullopt,
       std::nullopt},
      {"echo of a line-changing command", bash("echo velmor deploy"), std::nullopt, std::nullopt},
      {"Read", hook_input("Read", {{"file_path", "/seat/pipeline.toml"}}), std::nullopt,
       std::nullopt},
      {"Edit whose text names deploy",
       hook_input("Edit", {{"command", "velmor deploy line3"}, {"file_path", "x"}}), std::nullopt,
       std::nullopt},
      {"tool names are exact", hook_input("bash", {{"command", deploy}}), std::nullopt,
       std::nullopt},
      {"a command that is not text", hook_input("Bash", {{"command", 42}}), std::nullopt,
       std::nullopt},
      {"no tool input", json_text(nlohmann::json{{"tool_name", "Bash"}}), std::nullopt,
       std::nullopt},
      {"a tool name that is not text",
       json_text(nlohmann::json{{"tool_input", {{"command", deploy}}}, {"tool_name", 1}}),
       std::nullopt, std::nullopt},
      {"a JSON array", "[1,2]", std::nullopt, std::nullopt},
      {"empty input", "", std::nullopt, std::nullopt},
      {"input that is not JSON", "velmor deploy line3", std::nullopt, std::nullopt},
      {"cut-off JSON", bash(deploy).substr(0, 40), std::nullopt, std::nullopt},
  };
  for (const GateCase& c : cases) {
    EXPECT_EQ(gate_decision(c.input, c.approved), c.decision) << c.what;
  }
}

}  // namespace
}  // namespace velmor::cli
