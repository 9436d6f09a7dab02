/*
 * Feeds lines of Claude Code's JSON stream to a ClaudeStreamState and compares the events that
 * come out with their exact JSON text. The state is carried from line to line, because what a line
 * gives can depend on earlier ones: streamed pieces hide the text of the whole message that
 * follows, and a result reports the usage of an earlier message. Small builders supply the common
 * line shapes, and one table holds most cases, each run on a new state. Separate tests cover the
 * current session, files changed by tools, and answers to permission requests.
 */
#include "cli/assist/claude_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_write.hpp"
#include "cli/assist/watched_files.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

// The events a fresh reader gives for the lines, in order, each as its JSON text.
std::vector<std::string> events_of(ClaudeStreamState& state,
                                   const std::vector<std::string>& lines) {
  std::vector<std::string> texts;
  for (const std::string& line : lines) {
    // One line can give no event, one or several, and all go into a single list, so the order
    // within a line is checked as well as the order between lines.
    for (const AssistEvent& event : parse_claude_event(state, line)) {
      texts.push_back(json_text(event));
    }
  }
  return texts;
}

// The text is pasted into the JSON as it stands, so a caller must escape quotes and backslashes
// beforehand.
std::string delta(const std::string& text) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
         R"("delta":{"type":"text_delta","text":")" +
         text + R"("}},"parent_tool_use_id":null,"session_id":"s1"})";
}

// `content` is a whole JSON array. `extra` is added beside `message` and must begin with its own
// comma, as in the case with parent_tool_use_id. The four usage counts add up to 10 + 200 + 3000 +
// 4 = 3214, the `used` value in the results below. The same line with a parent tool id belongs to
// a subagent and leaves the result without any context.
std::string assistant(const std::string& content, const std::string& extra = "") {
  return R"({"type":"assistant","message":{"model":"claude-x","content":)" + content +
         R"(,"usage":{"input_tokens":10,"cache_creation_input_tokens":200,)"
         R"("cache_read_input_tokens":3000,"output_tokens":4}})" +
         extra + "}";
}

// `block_members` is joined in without a leading comma. In the cases below, an exit code is read
// only from text that begins with "Exit code " and digits: 4294967295 is accepted, 4294967296 is
// one too many for 32 bits and is dropped, and 007 gives 7. `ok` is separate and follows is_error,
// so "Exit code 1" without that flag still gives ok true.
std::string tool_result(const std::string& block_members) {
  return R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result",)"
         R"("tool_use_id":"t1",)" +
         block_members + "}]}}";
}

// The model name matches the one in assistant(), and its contextWindow gives the `window` of
// 200000. When no window is known, as in the max-turns case, the context carries `used` alone.
constexpr const char* kResult =
    R"({"type":"result","subtype":"success","is_error":false,"num_turns":3,)"
    R"("duration_ms":1200,"session_id":"s1","modelUsage":{"claude-x":{"contextWindow":200000}}})";

struct ClaudeStreamCase {
  // Printed when the case fails, since the table runs inside a single test.
  const char* what;
  // Fed in this order to one state, so a line can rely on those before it.
  std::vector<std::string> lines;
  // Compared as text, so the members must be written in alphabetical order, whatever order the
  // input line had.
  std::vector<std::string> events;
};

// Streamed pieces hide the text of just the next whole message: "Hel" and "lo" swallow "Hello",
// but "Again" after it comes through. A compaction boundary likewise hides message text and usage
// until the next result, while tool calls and pieces still pass; the message after that result is
// counted again and gives 3214. Usage is also spent by the result that reports it, so a second
// result in a row has no context.
TEST(ClaudeStream, LinesGiveTheirEvents) {
  // The command is 16 + 184 = 200 characters long. The expected event keeps the first 90, which is
  // the prefix and 74 times 'x', followed by an ellipsis.
  const std::string long_command = "velmor validate " + std::string(184, 'x');
  // Values of the wrong type are tolerated and do not end the reading. A count of -1 or 2.0 is
  // left out, so only the 7 remains; a tool id or request id that is a number becomes an empty
  // string; a tool name that is a number becomes "tool"; a to-do step without content is skipped.
  // The session id is the exception and is passed on as it came, so 5 stays 5. Success needs both
  // the subtype "success" and is_error not being true.
  const std::vector<ClaudeStreamCase> cases = {
      {"pieces, then the whole message without its text, then a message of its own",
       {delta("Hel"), delta("lo"), assistant(R"([{"type":"text","text":"Hello"}])"),
        assistant(R"([{"type":"text","text":"Again"}])")},
       {R"({"event":"text","text":"Hel"})", R"({"event":"text","text":"lo"})",
        R"({"event":"text","text":"Again"})"}},
      {"compaction hides text and usage but not tools or pieces",
       {R"({"type":"system","subtype":"compact_boundary"})", delta("piece"),
        assistant(R"([{"type":"text","text":"Summary"},)"
                  R"({"type":"tool_use","id":"t1","name":"Read","input":{"file_path":"a.toml"}}])"),
        kResult, assistant(R"([{"type":"text","text":"After"}])"), kResult},
       {R"({"event":"text","text":"piece"})",
        R"({"event":"tool","id":"t1","name":"Read","on":"a.toml"})",
        R"({"event":"done","ms":1200,"ok":true,"reason":"success","session":"s1","turns":3})",
        R"({"event":"text","text":"After"})",
        R"({"context":{"used":3214,"window":200000},"event":"done","ms":1200,"ok":true,)"
        R"("reason":"success","session":"s1","turns":3})"}},
      {"two results: only the first carries the context",
       {assistant("[]"), kResult, kResult},
       {R"({"context":{"used":3214,"window":200000},"event":"done","ms":1200,"ok":true,)"
        R"("reason":"success","session":"s1","turns":3})",
        R"({"event":"done","ms":1200,"ok":true,"reason":"success","session":"s1","turns":3})"}},
      {"a subagent's message is not counted",
       {assistant("[]", R"(,"parent_tool_use_id":"t9")"), kResult},
       {R"({"event":"done","ms":1200,"ok":true,"reason":"success","session":"s1","turns":3})"}},
      {"usage without a known window, from counts of which some are no integers",
       {R"({"type":"assistant","message":{"usage":{"input_tokens":-1,"output_tokens":7,)"
        R"("cache_read_input_tokens":2.0}}})",
        R"({"type":"result","subtype":"error_max_turns","is_error":false})"},
       {R"({"context":{"used":7},"event":"done","ms":null,"ok":false,"reason":"error_max_turns",)"
        R"("session":null,"turns":null})"}},
      {"a result without subtype ended, and failed",
       {R"({"type":"result","is_error":false})", R"({"type":"result","subtype":"success",)"
                                                 R"("is_error":true})"},
       {R"({"event":"done","ms":null,"ok":false,"reason":"ended","session":null,"turns":null})",
        R"({"event":"done","ms":null,"ok":false,"reason":"success","session":null,"turns":null})"}},
      {"exit codes of tool results",
       {tool_result(R"("content":"Exit code 1\nerror: no such seat\nmore")"),
        tool_result(R"("content":[{"type":"text","text":"Exit code 4294967295"}],"is_error":true)"),
        tool_result(R"("content":"Exit code 4294967296")"),
        tool_result(R"("content":"Exit code \n1")"), tool_result(R"("content":"exit code 1")"),
        tool_result(R"("content":[{"type":"image"},{"type":"text","text":"Exit code 007"}])"),
        tool_result(
            R"("content":[{"type":"text","text":5},{"type":"text","text":"Exit code 2"}])")},
       {R"({"event":"finished","exit":1,"id":"t1","ok":true})",
        R"({"event":"finished","exit":4294967295,"id":"t1","ok":false})",
        R"({"event":"finished","id":"t1","ok":true})",
        R"({"event":"finished","id":"t1","ok":true})",
        R"({"event":"finished","id":"t1","ok":true})",
        R"({"event":"finished","exit":7,"id":"t1","ok":true})",
        R"({"event":"finished","id":"t1","ok":true})"}},
      {"is_error as text counts as ok; an id of the block's own comes first",
       {tool_result(R"("is_error":"true","content":"done")"),
        R"({"type":"user","message":{"content":[{"type":"tool_result","id":"own",)"
        R"("tool_use_id":"t1"},{"type":"tool_result"},{"type":"text","text":"x"}]}})"},
       {R"({"event":"finished","id":"t1","ok":true})",
        R"({"event":"finished","id":"own","ok":true})",
        R"({"event":"finished","id":"","ok":true})"}},
      {"tool calls: shown inputs, a long command shortened, to-do lists and questions",
       {assistant(R"([{"type":"tool_use","id":"t1","name":"Bash","input":{"command":")" +
                  long_command +
                  R"("}},)"
                  R"({"type":"tool_use","id":"t2","name":"Grep","input":{"pattern":"seat"}},)"
                  R"({"type":"tool_use","id":"t3","name":"Task","input":{"prompt":"x"}},)"
                  R"({"type":"tool_use","id":4,"name":7,"input":{"command":"ls"}},)"
                  R"({"type":"tool_use","name":"WebFetch","input":{"url":5}},)"
                  R"({"type":"tool_use","name":"AskUserQuestion","input":{}},)"
                  R"({"type":"tool_use","name":"TodoWrite","input":{"todos":[)"
                  R"({"content":"Read","status":"completed"},{"status":"pending"}]}},)"
                  R"({"type":"tool_use","name":"TodoWrite","input":{"todos":"none"}},)"
                  R"({"type":"thinking","thinking":"hm"}])")},
       {R"({"event":"tool","id":"t1","name":"Bash","on":")" + long_command.substr(0, 90) +
            "\u2026\"}",
        R"({"event":"tool","id":"t2","name":"Grep","on":"seat"})",
        R"({"event":"tool","id":"t3","name":"Task"})", R"({"event":"tool","id":"","name":"tool"})",
        R"({"event":"tool","id":"","name":"WebFetch"})",
        R"({"event":"plan","steps":[{"state":"done","text":"Read"}]})"}},
      {"tool starts while they stream",
       {R"({"type":"stream_event","event":{"type":"content_block_start","index":1,)"
        R"("content_block":{"type":"tool_use","id":"t1","name":"Edit","input":{}}}})",
        R"({"type":"stream_event","event":{"type":"content_block_start",)"
        R"("content_block":{"type":"tool_use","name":"TodoWrite"}}})",
        R"({"type":"stream_event","event":{"type":"content_block_start",)"
        R"("content_block":{"type":"text","name":"Edit"}}})",
        R"({"type":"stream_event","event":{"type":"content_block_delta",)"
        R"("delta":{"type":"input_json_delta","partial_json":"{"}}})"},
       {R"({"event":"starting","name":"Edit"})"}},
      {"the session line",
       {R"({"type":"system","subtype":"init","session_id":"s1","model":"claude-x",)"
        R"("fast_mode_state":"on","slash_commands":["compact","review"],"cwd":"/w"})",
        R"({"type":"system","subtype":"init","session_id":5})",
        R"({"type":"system","subtype":"status"})"},
       {R"({"commands":["compact","review"],"event":"session","fast":true,"model":"claude-x",)"
        R"("session":"s1"})",
        R"({"commands":null,"event":"session","fast":false,"model":null,"session":5})"}},
      {"local command output",
       {R"({"type":"user","message":{"content":" <local-command-stdout> Total cost: $0.01 )"
        R"(</local-command-stdout>\n"}})",
        R"({"type":"user","message":{"content":[{"type":"text","text":)"
        R"("<local-command-stdout></local-command-stdout>"}]}})",
        R"({"type":"user","message":{"content":[{"type":"text","text":)"
        R"("<local-command-stdout>ab</local-command-stdout>"}]}})",
        R"({"type":"user","message":{"content":"just words"}})"},
       {R"({"event":"text","text":"Total cost: $0.01"})", R"({"event":"text","text":""})",
        R"({"event":"text","text":"ab"})"}},
      {"permission requests",
       {R"({"type":"control_request","request_id":"q1","request":{"subtype":"can_use_tool",)"
        R"("tool_name":"AskUserQuestion","input":{"questions":[{"question":"Which seat?"}]}}})",
        R"({"type":"control_request","request_id":"q2","request":{"subtype":"can_use_tool",)"
        R"("tool_name":"Bash","input":{"command":"cd seat && velmor deploy line3"}}})",
        R"({"type":"control_request","request_id":"q3","request":{"subtype":"can_use_tool",)"
        R"("tool_name":"Bash","input":{"command":"velmor validate seat"}}})",
        R"({"type":"control_request","request_id":4,"request":{"subtype":"can_use_tool",)"
        R"("tool_name":"AskUserQuestion","input":{}}})",
        R"({"type":"control_request","request_id":"q5","request":{"subtype":"interrupt"}})"},
       {R"({"event":"question","id":"q1","questions":[{"question":"Which seat?"}]})",
        R"({"command":"cd seat && velmor deploy line3","event":"approve","id":"q2"})",
        R"({"event":"question","id":"","questions":null})"}},
      {"lines that give nothing",
       {"not json", "", "[1,2]", R"({"type":"rate_limit_event"})", R"({"type":5})",
        R"({"message":{"content":[{"type":"text","text":"x"}]}})"},
       {}},
  };
  for (const ClaudeStreamCase& c : cases) {
    // A new state for each case, with no watched files, so neither hidden text nor usage can leak
    // from one case into the next.
    ClaudeStreamState state({});
    // In the permission cases, a question from the assistant and a command that changes a line
    // each give an event for the person to answer. `velmor validate` gives none, and neither does
    // a request of another subtype.
    EXPECT_EQ(events_of(state, c.lines), c.events) << c.what;
  }
}

TEST(ClaudeStream, SessionFollowsTheLastInitLine) {
  ClaudeStreamState state({});
  EXPECT_EQ(state.current_session(), std::nullopt);
  // The returned events are ignored here, because only the state left behind by the line is of
  // interest.
  state.parse_event(R"({"type":"system","subtype":"init","session_id":"s1"})");
  EXPECT_EQ(state.current_session(), "s1");
  state.parse_event(R"({"type":"system","subtype":"init","session_id":"s2"})");
  EXPECT_EQ(state.current_session(), "s2");
  state.parse_event(R"({"type":"system","subtype":"init"})");
  // An init line without an id clears the session; keeping "s2" would tie later work to a session
  // that the stream has moved on from.
  EXPECT_EQ(state.current_session(), std::nullopt);
}

TEST(ClaudeStream, ToolResultsReportChangedFilesAfterThem) {
  test::TempFolder folder("claude-stream");
  const auto pipeline = folder.write("pipeline.toml", "a = 1\n");
  // Each watched file is given with the fingerprint it has now, so it must be taken before the
  // rewrite below or there would be no change to find.
  ClaudeStreamState state({{pipeline, file_fingerprint(pipeline)}});
  // The new text is as long as the old one, six bytes, so a comparison by size alone would miss
  // it.
  folder.write("pipeline.toml", "a = 2\n");

  // A user message without tool results looks at no file.
  EXPECT_EQ(events_of(state, {R"({"type":"user","message":{"content":"hi"}})"}),
            std::vector<std::string>{});
  // The expected event is built through json_text because the path differs on each run and may
  // need escaping.
  const std::string changed =
      json_text(AssistEvent{{"event", "changed"}, {"path", pipeline.generic_string()}});
  // The tool's own end comes first and the changed file after it, although both come from one
  // line.
  EXPECT_EQ(events_of(state, {tool_result(R"("content":"ok")")}),
            (std::vector<std::string>{R"({"event":"finished","id":"t1","ok":true})", changed}));
  // The same result again gives no second `changed`: the state has taken over the new fingerprint,
  // so each change is reported once.
  EXPECT_EQ(events_of(state, {tool_result(R"("content":"ok")")}),
            std::vector<std::string>{R"({"event":"finished","id":"t1","ok":true})"});
}

TEST(ClaudeStream, AnswersPermissionRequestsFromTheLineAlone) {
  // Being const, the state cannot be altered by an answer, and no earlier line has to be parsed
  // first.
  const ClaudeStreamState state({});
  // The reply repeats the request id, so that it can be matched, and hands the tool's input back
  // unaltered as updatedInput.
  EXPECT_EQ(state.answer_control_request(
                R"({"type":"control_request","request_id":"r1","request":{"subtype":)"
                R"("can_use_tool","tool_name":"Read","input":{"file_path":"a"}}})"),
            R"({"response":{"request_id":"r1","response":{"behavior":"allow","updatedInput":)"
            R"({"file_path":"a"}},"subtype":"success"},"type":"control_response"})");
  // A line that is not a permission request gives no answer, so a caller can pass in any line and
  // send only what comes back.
  EXPECT_EQ(state.answer_control_request(delta("x")), std::nullopt);
}

}  // namespace
}  // namespace velmor::cli
