/*
 * Checks how a command is judged to change a running line, from single words up to whole requests.
 * The first tests match the words after the program name and recognise the program's own name. The
 * next ones look for such a command in a shell line and in a tool call. The last ones read a
 * control request as one line of JSON and expect a denial, a permission or no answer.
 */
#include "cli/assist/line_changing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmor::cli {
namespace {

// The words are those after `velmor`. Taking the vector by value lets a test write them as a
// braced list.
std::optional<std::string> command_of(std::vector<std::string> words) {
  return line_changing_command(words);
}

TEST(LineChangingCommand, MatchesRowsInOrderWithFlagsAnywhere) {
  EXPECT_EQ(command_of({"deploy", "line3"}), "velmor deploy");
  EXPECT_EQ(command_of({"support", "send"}), "velmor support send");
  EXPECT_EQ(command_of({"run", "seat"}), std::nullopt);
  EXPECT_EQ(command_of({"run", "seat", "--online"}), "velmor run --online");
  // A flag counts alone or followed by `=` and a value, and the answer names it without the value.
  // `--onlinex` merely starts with the same letters, so it does not count.
  EXPECT_EQ(command_of({"run", "--online=yes", "seat"}), "velmor run --online");
  EXPECT_EQ(command_of({"run", "--onlinex"}), std::nullopt);
  EXPECT_EQ(command_of({"target", "clock", "line3", "--set=12:00"}), "velmor target clock --set");
  EXPECT_EQ(command_of({"target", "clock", "line3"}), std::nullopt);
  // A word between `firewall` and `allow` is passed over, so the target may be there or not, and
  // it does not show up in the answer. `list` is no line-changing word, so it gives nothing.
  EXPECT_EQ(command_of({"target", "firewall", "line3", "allow"}), "velmor target firewall allow");
  EXPECT_EQ(command_of({"target", "firewall", "remove"}), "velmor target firewall remove");
  EXPECT_EQ(command_of({"target", "firewall", "list"}), std::nullopt);
  EXPECT_EQ(command_of({"camera", "doctor", "--fix"}), "velmor camera doctor --fix");
  EXPECT_EQ(command_of({"camera", "doctor"}), std::nullopt);
  EXPECT_EQ(command_of({"target"}), std::nullopt);
  EXPECT_EQ(command_of({"--json", "deploy"}), std::nullopt);
  EXPECT_EQ(command_of({"Deploy"}), std::nullopt);
  EXPECT_EQ(command_of({}), std::nullopt);
}

// Both kinds of slash separate path parts, case is ignored and one `.exe` is taken off. `velmor/`
// fails because its last part is empty, and `velmor.exe.exe` because `velmor.exe` is left over.
TEST(NamesThisProgram, TakesTheLastPathPartInAnyCase) {
  EXPECT_TRUE(names_this_program("velmor"));
  EXPECT_TRUE(names_this_program("VELMOR.EXE"));
  EXPECT_TRUE(names_this_program("/opt/velmor/bin/velmor"));
  EXPECT_TRUE(names_this_program("C:\\Tools\\Velmor.exe"));
  EXPECT_FALSE(names_this_program("velmor/"));
  EXPECT_FALSE(names_this_program(""));
  EXPECT_FALSE(names_this_program("velmorx"));
  EXPECT_FALSE(names_this_program("velmor.exe.exe"));
}

// `found` is the short name of the command, without its target, as `command_of` gives it. It has
// no value when nothing in the line changes a running line.
struct LineChangingShellCase {
  const char* command_line;
  std::optional<std::string> found;
};

// A line falls into pieces at signs such as `&&`, `;`, `|` and line breaks, and what each piece
// runs decides. Assignments and words like `sudo`, `env` or `nohup` are passed over first, so `A=1
// B_2=x sudo env velmor stop line3` is found, while `echo velmor deploy` only prints. `=x` has no
// name before the sign and so is no assignment. Text given to another shell is searched in turn,
// also two shells deep. There the first `velmor` settles its piece: `velmor validate velmor
// deploy` gives nothing.
TEST(LineChangingInShell, FindsTheFirstLineChangingCommand) {
  // Separators count inside quotes too. `echo "a & velmor deploy"` leaves the piece `velmor
  // deploy"`, which is found, but `echo "a & velmor" deploy` leaves `velmor" deploy`, where the
  // open quote makes one word of it. An empty quoted word still counts as a word. The no-break
  // space U+00A0 and the ideographic space U+3000 part words, the zero-width space U+200B does
  // not. Those literals are split before `deploy` because a hex escape would swallow its `de` as
  // further digits.
  const std::vector<LineChangingShellCase> cases = {
      {"velmor deploy line3", "velmor deploy"},
      {"VELMOR.EXE rollback line3", "velmor rollback"},
      {"/home/me/bin/velmor stop line3", "velmor stop"},
      {"\"velmor\" deploy line3", "velmor deploy"},
      {"vel'mor' deploy", "velmor deploy"},
      {"cd /work/seat && velmor activate line3", "velmor activate"},
      {"echo velmor deploy", std::nullopt},
      {"A=1 B_2=x sudo env velmor stop line3", "velmor stop"},
      {"=x velmor stop line3", std::nullopt},
      {"NOHUP Time velmor stop", "velmor stop"},
      {". velmor stop", "velmor stop"},
      {"velmor run seat", std::nullopt},
      {"velmor run seat --online", "velmor run --online"},
      {"velmor target firewall line3 allow", "velmor target firewall allow"},
      {"bash -c 'velmor start line3'", "velmor start"},
      {"cmd /c velmor start line3", "velmor start"},
      {"pwsh -Command \"velmor start line3\"", "velmor start"},
      {"iex 'velmor start line3'", "velmor start"},
      {"/bin/BASH.exe.exe -c 'velmor start'", "velmor start"},
      {"bash -c \"bash -c 'velmor push line3'\"", "velmor push"},
      {"Start-Process velmor deploy", "velmor deploy"},
      {"Start-Process velmor validate; velmor deploy", "velmor deploy"},
      {"sh -c 'echo hi' velmor validate velmor deploy", std::nullopt},
      {"velmor --json deploy seat", std::nullopt},
      {"velmor Deploy seat", std::nullopt},
      {"velmor \"deploy line3", std::nullopt},
      {"velmor \"deploy\" line3", "velmor deploy"},
      {"echo \"velmor validate\nvelmor deploy", "velmor deploy"},
      {"echo \"a & velmor deploy\"", "velmor deploy"},
      {"echo \"a & velmor\" deploy", std::nullopt},
      {"velmor\xC2\xA0"
       "deploy",
       "velmor deploy"},
      {"velmor\xE3\x80\x80"
       "deploy",
       "velmor deploy"},
      {"velmor\xE2\x80\x8B"
       "deploy",
       std::nullopt},
      {"velmor deploy\r", "velmor deploy"},
      {"velmor '' deploy", std::nullopt},
      {"velmor validate seat | velmor counters --reset", "velmor counters --reset"},
      {"velmor\\ deploy", std::nullopt},
      {"(velmor stop)", "velmor stop"},
      {"", std::nullopt},
  };
  for (const LineChangingShellCase& c : cases) {
    EXPECT_EQ(line_changing_in_shell(c.command_line), c.found) << c.command_line;
  }
}

// The answer is the whole command, with its `cd`, not the short name that the shell search gives.
// Tool names must match in case.
TEST(LineChangingToolCall, GivesTheWholeCommandOfAShellTool) {
  const nlohmann::json deploy = {{"command", "cd seat && velmor deploy line3"}};
  EXPECT_EQ(line_changing_tool_call("Bash", deploy), "cd seat && velmor deploy line3");
  EXPECT_EQ(line_changing_tool_call("PowerShell", deploy), "cd seat && velmor deploy line3");
  EXPECT_EQ(line_changing_tool_call("bash", deploy), std::nullopt);
  EXPECT_EQ(line_changing_tool_call("Read", deploy), std::nullopt);
  EXPECT_EQ(line_changing_tool_call("Bash", {{"command", "velmor validate"}}), std::nullopt);
  EXPECT_EQ(line_changing_tool_call("Bash", {{"command", 3}}), std::nullopt);
  // Input that is an array or null has no `command` to look up. It must give no answer instead of
  // an exception.
  EXPECT_EQ(line_changing_tool_call("Bash", nlohmann::json::array({"velmor deploy"})),
            std::nullopt);
  EXPECT_EQ(line_changing_tool_call("Bash", nlohmann::json()), std::nullopt);
}

// Compared word for word, and put unescaped into the expected JSON, so neither this text nor the
// next may hold a quote or a backslash.
constexpr const char* kQuestionDenied =
    "The question has been put to the person, and answering it ends this turn: stop here, "
    "without restating the question or guessing at the answer. Their answer arrives as the next "
    "message.";
// The demand for the same command unchanged fits the gate, which compares an approval with the
// whole command and forgives only blanks at its ends.
constexpr const char* kLineChangeDenied =
    "This command changes a running line, so Velmor stopped it before it ran. The person has "
    "been shown it exactly as written and asked whether to run it; their answer is the next "
    "message. Stop here, without restating it or trying another way. If they say yes, run "
    "exactly the same command again, unchanged, and it will run.";

// Both parameters are JSON values, not strings, so that a test can also send an id that is a
// number or null, or a request that is mere text.
std::string request_line(const nlohmann::json& request_id, const nlohmann::json& request) {
  return nlohmann::json{
      {"type", "control_request"}, {"request_id", request_id}, {"request", request}}
      .dump();
}

// A denial is still a `success` response: the refusal stands in `behavior`, and the outer
// `subtype` only says that the request was answered. The id comes back as it was sent, so that the
// answer can be matched to its request.
TEST(AnswerControlRequest, DeniesQuestionsAndLineChangesAndAllowsTheRest) {
  EXPECT_EQ(answer_control_request(
                request_line("r1", {{"subtype", "can_use_tool"},
                                    {"tool_name", "AskUserQuestion"},
                                    {"input", {{"questions", nlohmann::json::array()}}}})),
            std::string(R"({"response":{"request_id":"r1","response":{"behavior":"deny",)") +
                R"("message":")" + kQuestionDenied +
                R"("},"subtype":"success"},"type":"control_response"})");

  EXPECT_EQ(
      answer_control_request(request_line("r2", {{"subtype", "can_use_tool"},
                                                 {"tool_name", "Bash"},
                                                 {"input", {{"command", "velmor deploy line3"}}}})),
      std::string(R"({"response":{"request_id":"r2","response":{"behavior":"deny",)") +
          R"("message":")" + kLineChangeDenied +
          R"("},"subtype":"success"},"type":"control_response"})");

  // The tool runs with its own input, written back with its keys in byte order.
  const std::string read_request =
      R"({"type":"control_request","request_id":"r3","request":{"tool_name":"Read",)"
      R"("subtype":"can_use_tool","input":{"limit":5,"file_path":"/w/pipeline.toml"}}})";
  EXPECT_EQ(answer_control_request(read_request),
            R"({"response":{"request_id":"r3","response":{"behavior":"allow","updatedInput":)"
            R"({"file_path":"/w/pipeline.toml","limit":5}},"subtype":"success"},)"
            R"("type":"control_response"})");

  EXPECT_EQ(answer_control_request(
                request_line("r4", {{"subtype", "can_use_tool"},
                                    {"tool_name", "Bash"},
                                    {"input", {{"command", "velmor validate seat"}}}})),
            R"({"response":{"request_id":"r4","response":{"behavior":"allow","updatedInput":)"
            R"({"command":"velmor validate seat"}},"subtype":"success"},)"
            R"("type":"control_response"})");

  // A request without `input` is allowed all the same, with null as its input.
  EXPECT_EQ(answer_control_request(
                request_line("r5", {{"subtype", "can_use_tool"}, {"tool_name", "Read"}})),
            R"({"response":{"request_id":"r5","response":{"behavior":"allow","updatedInput":)"
            R"(null},"subtype":"success"},"type":"control_response"})");
}

TEST(AnswerControlRequest, ReadsTypesWrittenWithEscapes) {
  EXPECT_EQ(answer_control_request(
                R"({"type":"control_\u0072equest","request_id":"r6","request":{"subtype":)"
                R"("can_use_tool","tool_name":"Read","input":{}}})"),
            R"({"response":{"request_id":"r6","response":{"behavior":"allow","updatedInput":)"
            R"({}},"subtype":"success"},"type":"control_response"})");
  EXPECT_EQ(answer_control_request(
                R"({"\u0074ype":"control_request","request_id":"r7","request":{"subtype":)"
                R"("can_use_tool","tool_name":"Read"}})"),
            R"({"response":{"request_id":"r7","response":{"behavior":"allow","updatedInput":)"
            R"(null},"subtype":"success"},"type":"control_response"})");
}

TEST(AnswerControlRequest, GivesNoAnswerToOtherLines) {
  // With a text as its id this request would be allowed, as r5 above shows, so in the next two
  // checks the id alone is the reason for silence.
  const nlohmann::json read = {{"subtype", "can_use_tool"}, {"tool_name", "Read"}};
  EXPECT_EQ(answer_control_request(request_line(7, read)), std::nullopt);
  EXPECT_EQ(answer_control_request(request_line(nullptr, read)), std::nullopt);
  EXPECT_EQ(answer_control_request(request_line("r", {{"subtype", "interrupt"}})), std::nullopt);
  // From here the shape is wrong: a request that is text, another type, a line that is not JSON
  // and an array. Each must give no answer and must not throw.
  EXPECT_EQ(answer_control_request(request_line("r", "can_use_tool")), std::nullopt);
  EXPECT_EQ(answer_control_request(R"({"type":"user","request_id":"r"})"), std::nullopt);
  EXPECT_EQ(answer_control_request("control_request"), std::nullopt);
  EXPECT_EQ(answer_control_request(R"(["control_request"])"), std::nullopt);
}

}  // namespace
}  // namespace velmor::cli
