/*
 * Feeds lines of JSON to a CodexStreamState and checks the assistant events that come back,
 * written out as JSON text. A table covers single lines and short sequences, each on a reader of
 * its own. Two further tests keep one reader across several lines or calls to check what it
 * remembers: the thread id, the tools already started and the state of the watched files. Line
 * order matters, because an earlier line can change what a later one gives.
 */
#include "cli/assist/codex_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "cli/assist/watched_files.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// The events of each line fed in turn to one reader, one text per event.
std::vector<std::string> read_lines(CodexStreamState& state,
                                    const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    // Each event becomes compact JSON text with its keys in alphabetical order, so an expected
    // text must put `error` before `event` and `exit` before `id`. The texts go into one flat
    // list: a line that gives no event leaves no trace in it.
    for (const auto& event : state.parse_event(line)) out.push_back(json_text(event));
  }
  return out;
}

std::vector<std::string> read_lines(const std::vector<std::string>& lines) {
  // The empty list means no watched files, so no `changed` event can follow a finished tool here.
  // The reader is made anew on each call, so no thread id or started tool carries over from one
  // case to the next.
  CodexStreamState state({});
  return read_lines(state, lines);
}

struct StreamCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> events;
};

// A tool completed without having been started gives its `tool` event first and then `finished`. A
// command counts as ok when its status is `completed` and no nonzero exit code could be read as a
// signed 64-bit integer. So 9223372036854775807 is reported as `exit` and the command fails, while
// 9223372036854775808 is one too large, is left out, and the status alone makes the command ok.
TEST(CodexStream, LinesGiveTheirEvents) {
  // Ten characters more than are kept: the expected event holds the first 90 and then one ellipsis
  // character.
  const std::string long_command(100, 'x');
  // Values of the wrong type are not all treated alike: a thread id of 7 is passed on in the
  // `session` event but is null in the later `done`, an item id of 7 becomes an empty text, and a
  // failed turn's message of 3 gives way to a stock reason. An empty message is text, so it is
  // kept as it is.
  const StreamCase cases[] = {
      {"thread id carried to done",
       {R"({"type":"thread.started","thread_id":"th-1"})", R"({"type":"turn.completed"})"},
       {R"({"event":"session","session":"th-1"})",
        R"({"event":"done","ok":true,"reason":"success","session":"th-1"})"}},
      {"no thread",
       {R"({"type":"turn.completed","usage":{}})"},
       {R"({"event":"done","ok":true,"reason":"success","session":null})"}},
      {"missing thread id clears the earlier one",
       {R"({"type":"thread.started","thread_id":"th-1"})", R"({"type":"thread.started"})",
        R"({"type":"turn.completed"})"},
       {R"({"event":"session","session":"th-1"})", R"({"event":"session","session":null})",
        R"({"event":"done","ok":true,"reason":"success","session":null})"}},
      {"thread id that is not text is passed on but not kept",
       {R"({"type":"thread.started","thread_id":7})", R"({"type":"turn.failed"})"},
       {R"({"event":"session","session":7})",
        R"({"event":"done","ok":false,"reason":"the turn failed","session":null})"}},
      {"turn failed without a message",
       {R"({"type":"turn.failed","error":{"message":3}})"},
       {R"({"event":"done","ok":false,"reason":"the turn failed","session":null})"}},
      {"turn failed with an empty message",
       {R"({"type":"turn.failed","error":{"message":""}})"},
       {R"({"event":"done","ok":false,"reason":"","session":null})"}},
      {"turn failed with a message",
       {R"({"type":"turn.failed","error":{"message":"quota"}})"},
       {R"({"event":"done","ok":false,"reason":"quota","session":null})"}},
      {"error lines",
       {R"({"type":"error","message":"reconnecting"})", R"({"type":"error","message":null})",
        R"({"type":"error"})"},
       {R"({"error":"reconnecting","event":"error"})"}},
      {"command started then completed",
       {R"({"type":"item.started","item":{"id":"c1","type":"command_execution","command":"ls -l","status":"in_progress"}})",
        R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","command":"ls -l","status":"completed","exit_code":0}})"},
       {R"({"event":"tool","id":"c1","name":"Shell","on":"ls -l"})",
        R"({"event":"finished","id":"c1","ok":true})"}},
      {"command completed never seen started",
       {R"({"type":"item.completed","item":{"id":"c2","type":"command_execution","command":"make","status":"completed","exit_code":0}})"},
       {R"({"event":"tool","id":"c2","name":"Shell","on":"make"})",
        R"({"event":"finished","id":"c2","ok":true})"}},
      {"exit code 2 fails even when completed",
       {R"({"type":"item.completed","item":{"id":"c3","type":"command_execution","status":"completed","exit_code":2}})"},
       {R"({"event":"tool","id":"c3","name":"Shell"})",
        R"({"event":"finished","exit":2,"id":"c3","ok":false})"}},
      {"exit codes that are not signed 64-bit integers",
       {R"({"type":"item.completed","item":{"id":"a","type":"command_execution","status":"completed","exit_code":2.5}})",
        R"({"type":"item.completed","item":{"id":"b","type":"command_execution","status":"failed","exit_code":18446744073709551615}})",
        R"({"type":"item.completed","item":{"id":"c","type":"command_execution","status":"completed","exit_code":"2"}})",
        R"({"type":"item.completed","item":{"id":"d","type":"command_execution","status":"declined"}})"},
       {R"({"event":"tool","id":"a","name":"Shell"})", R"({"event":"finished","id":"a","ok":true})",
        R"({"event":"tool","id":"b","name":"Shell"})",
        R"({"event":"finished","id":"b","ok":false})",
        R"({"event":"tool","id":"c","name":"Shell"})", R"({"event":"finished","id":"c","ok":true})",
        R"({"event":"tool","id":"d","name":"Shell"})",
        R"({"event":"finished","id":"d","ok":false})"}},
      {"exit codes at the ends of signed 64-bit",
       {R"({"type":"item.completed","item":{"id":"a","type":"command_execution","status":"completed","exit_code":-9223372036854775808}})",
        R"({"type":"item.completed","item":{"id":"b","type":"command_execution","status":"completed","exit_code":9223372036854775807}})",
        R"({"type":"item.completed","item":{"id":"c","type":"command_execution","status":"completed","exit_code":9223372036854775808}})"},
       {R"({"event":"tool","id":"a","name":"Shell"})",
        R"({"event":"finished","exit":-9223372036854775808,"id":"a","ok":false})",
        R"({"event":"tool","id":"b","name":"Shell"})",
        R"({"event":"finished","exit":9223372036854775807,"id":"b","ok":false})",
        R"({"event":"tool","id":"c","name":"Shell"})",
        R"({"event":"finished","id":"c","ok":true})"}},
      {"web search finishes ok whatever its status",
       {R"({"type":"item.started","item":{"id":"w","type":"web_search","query":"opencv"}})",
        R"({"type":"item.completed","item":{"id":"w","type":"web_search","query":"opencv","status":"failed"}})"},
       {R"({"event":"tool","id":"w","name":"WebSearch","on":"opencv"})",
        R"({"event":"finished","id":"w","ok":true})"}},
      {"mcp call names and errors",
       {R"({"type":"item.started","item":{"id":"m1","type":"mcp_tool_call","tool":"velmor_edit"}})",
        R"({"type":"item.completed","item":{"id":"m1","type":"mcp_tool_call","tool":"velmor_edit","status":"completed","error":{"message":"no"}}})",
        R"({"type":"item.completed","item":{"id":"m2","type":"mcp_tool_call","server":"velmor","status":"completed","error":null}})"},
       {R"({"event":"tool","id":"m1","name":"mcp.velmor_edit"})",
        R"({"event":"finished","id":"m1","ok":false})",
        R"({"event":"tool","id":"m2","name":"velmor.tool"})",
        R"({"event":"finished","id":"m2","ok":true})"}},
      {"file change paths joined",
       {R"({"type":"item.started","item":{"id":"f","type":"file_change","changes":[{"path":"a.toml","kind":"update"},{"kind":"add"},{"path":"b/c.toml"}]}})",
        R"({"type":"item.started","item":{"id":"g","type":"file_change","changes":[{"kind":"add"}]}})"},
       {R"({"event":"tool","id":"f","name":"Edit","on":"a.toml, b/c.toml"})",
        R"({"event":"tool","id":"g","name":"Edit"})"}},
      {"long command cut",
       {R"({"type":"item.started","item":{"id":7,"type":"command_execution","command":")" +
        long_command + R"("}})"},
       {R"({"event":"tool","id":"","name":"Shell","on":")" + long_command.substr(0, 90) +
        "\u2026\"}"}},
      {"agent message only when completed",
       {R"({"type":"item.started","item":{"id":"t","type":"agent_message","text":"Hel"}})",
        R"({"type":"item.updated","item":{"id":"t","type":"agent_message","text":"Hello"}})",
        R"({"type":"item.completed","item":{"id":"t","type":"agent_message","text":" Hello,\nworld "}})"},
       {R"({"event":"text","text":" Hello,\nworld "})"}},
      {"error item",
       {R"({"type":"item.completed","item":{"id":"e","type":"error","message":"bad"}})",
        R"({"type":"item.completed","item":{"id":"e","type":"error"}})"},
       {R"({"error":"bad","event":"error"})"}},
      {"to-do list on start, update and completion",
       {R"({"type":"item.started","item":{"id":"p","type":"todo_list","items":[{"text":"a","completed":false}]}})",
        R"({"type":"item.updated","item":{"id":"p","type":"todo_list","items":[{"text":"a","completed":true}]}})",
        R"({"type":"item.completed","item":{"id":"p","type":"todo_list","items":"none"}})"},
       {R"({"event":"plan","steps":[{"state":"pending","text":"a"}]})",
        R"({"event":"plan","steps":[{"state":"done","text":"a"}]})"}},
      {"lines that give nothing",
       {"not json", "", "[1,2]", R"({"type":5})", R"({"type":"turn.started"})",
        R"({"type":"item.updated","item":{"id":"c","type":"command_execution"}})",
        R"({"type":"item.started","item":{"id":"r","type":"reasoning","text":"hm"}})",
        R"({"type":"item.completed","item":{"id":"r","type":"reasoning","text":"hm"}})",
        R"({"type":"item.completed","item":{"type":7}})", R"({"type":"item.completed"})"},
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_lines(c.lines), c.events) << c.name;
  }
}

TEST(CodexStream, KeepsTheThreadIdAndTheStartedToolsAndAnswersNothing) {
  CodexStreamState state({});
  EXPECT_FALSE(state.current_session().has_value());
  // The returned events are dropped, as only the state left behind matters here. The agent message
  // has an id as well, but it is no tool, so `t` must stay out of `started`.
  read_lines(state, {R"({"type":"thread.started","thread_id":"th-9"})",
                     R"({"type":"item.started","item":{"id":"c1","type":"command_execution"}})",
                     R"({"type":"item.started","item":{"id":"t","type":"agent_message"}})"});
  EXPECT_EQ(state.current_session().value_or("none"), "th-9");
  EXPECT_EQ(state.started, std::vector<std::string>{"c1"});
  EXPECT_FALSE(state.answer_control_request(R"({"type":"turn.completed"})").has_value());
}

TEST(CodexStream, FinishedToolsReportChangedWatchedFiles) {
  test::TempFolder folder("codex");
  const auto pipeline = folder.write("pipeline.toml", "x = 1\n");
  const auto draft = folder / ".pipeline.draft.toml";
  // The fingerprints are the baseline for later comparisons, so they have to be taken after the
  // first write and before the second. The draft does not exist yet; its fingerprint stands for an
  // absent file, which is how its creation can later count as a change.
  CodexStreamState state(
      {{pipeline, file_fingerprint(pipeline)}, {draft, file_fingerprint(draft)}});
  const std::string completed =
      R"({"type":"item.completed","item":{"id":"c1","type":"command_execution","status":"completed","exit_code":0}})";
  const auto changed = [](const std::filesystem::path& path) {
    return json_text(AssistEvent{{"event", "changed"}, {"path", path.generic_string()}});
  };

  // Both contents are six bytes long, so comparing sizes alone would miss this change.
  folder.write("pipeline.toml", "x = 2\n");
  folder.write(".pipeline.draft.toml", "x = 2\n");
  // The files were changed before either line is read, yet the `changed` events come after
  // `finished`: the start of a tool does not report them. They follow the order of the watch list,
  // pipeline before draft. The expected vector needs its outer parentheses because the macro would
  // otherwise split it at the commas between the braces.
  EXPECT_EQ(
      read_lines(state, {R"({"type":"item.started","item":{"id":"c1","type":"command_execution"}})",
                         completed}),
      (std::vector<std::string>{R"({"event":"tool","id":"c1","name":"Shell"})",
                                R"({"event":"finished","id":"c1","ok":true})", changed(pipeline),
                                changed(draft)}));
  // Each change is told once; a message or a plan does not look at the files.
  std::filesystem::remove(draft);
  // The draft is already gone here, yet only the text event comes back, so the removal stays
  // pending until the next finished tool.
  EXPECT_EQ(
      read_lines(state,
                 {R"({"type":"item.completed","item":{"type":"agent_message","text":"ok"}})"}),
      std::vector<std::string>{R"({"event":"text","text":"ok"})"});
  // `c1` is still known as started after its first completion, so this second one gives no new
  // `tool` event. The pipeline file has not changed since it was last reported and is left out;
  // the draft's removal counts as a change just as its creation did.
  EXPECT_EQ(
      read_lines(state, {completed}),
      (std::vector<std::string>{R"({"event":"finished","id":"c1","ok":true})", changed(draft)}));
  // The absent draft has become the new baseline, so a repeated completion has nothing more to
  // report.
  EXPECT_EQ(read_lines(state, {completed}),
            std::vector<std::string>{R"({"event":"finished","id":"c1","ok":true})"});
}

}  // namespace
}  // namespace velmor::cli
