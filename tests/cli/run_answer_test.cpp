// The answer of a frame: how verdict and status nodes combine, when it can be believed, its exit
// code and its text and JSON forms.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/run/run_answer.hpp"

namespace velmor::cli {
namespace {

// Hand-built node results are put in a FrameResult and folded by compute_answer into one Answer,
// which then goes to exit_code_of, answer_text and answer_json_line. No pipeline runs, so each
// test sets just the outputs, run status or fault that it is about. The exit codes checked are 0
// for a trusted pass, 1 for a trusted fail, and 2 for a verdict of none or an untrusted answer.
NodeResult node(std::string id, std::string type, std::vector<NamedValue> outputs = {},
                RunStatus status = RunStatus::ok) {
  NodeResult result;
  result.id = std::move(id);
  result.type_id = std::move(type);
  result.outputs = std::move(outputs);
  result.run_status = status;
  return result;
}

// `failed` is present even when nothing failed, as an empty array.
NodeResult verdict_node(std::string id, Value verdict, std::vector<Value> failed = {}) {
  return node(std::move(id), "verdict",
              {{"verdict", std::move(verdict)}, {"failed", Array{std::move(failed)}}});
}

Value texts(std::vector<std::string> items) {
  Array array;
  for (std::string& item : items) array.items.emplace_back(std::move(item));
  return array;
}

TEST(RunAnswer, VerdictNodesCombineBySeverity) {
  struct Case {
    Verdict a, b, expected;
  };
  // Together the pairs pin the order pass, warn, none, fail, from mildest to worst. The worse
  // verdict stands second in three pairs and first in the last, so simply taking either node's
  // verdict would not pass.
  const Case cases[] = {
      {Verdict::warn, Verdict::none, Verdict::none},
      {Verdict::none, Verdict::fail, Verdict::fail},
      {Verdict::pass, Verdict::warn, Verdict::warn},
      {Verdict::fail, Verdict::pass, Verdict::fail},
  };
  for (const Case& c : cases) {
    FrameResult frame;
    frame.nodes = {verdict_node("a", c.a), verdict_node("b", c.b)};
    EXPECT_EQ(compute_answer(frame).verdict, c.expected)
        << verdict_word(c.a) << " + " << verdict_word(c.b);
  }
}

TEST(RunAnswer, WhatCountsAsNoneAndWhatIsLeftOut) {
  FrameResult frame;
  // An absent verdict output counts as none; a skipped verdict node is left out entirely.
  frame.nodes = {node("a", "verdict", {{"verdict", Value()}}),
                 node("b", "verdict", {{"verdict", Verdict::fail}}, RunStatus::skipped)};
  Answer answer = compute_answer(frame);
  // Had the skipped fail counted, it would have outranked none and given fail.
  EXPECT_EQ(answer.verdict, Verdict::none);
  EXPECT_FALSE(answer.trusted);  // no status node and a skipped node
  EXPECT_EQ(answer.reason, "b did not run cleanly");
  EXPECT_EQ(exit_code_of(answer), 2);
}

TEST(RunAnswer, StatusNodeDecidesTrust) {
  FrameResult frame;
  frame.nodes = {
      verdict_node("v", Verdict::pass),
      node("s", "status",
           {{"ok", Value()}, {"verdict", Verdict::none}, {"reason", std::string("no light")}})};
  Answer answer = compute_answer(frame);
  EXPECT_EQ(answer.verdict, Verdict::pass);  // a none from the status node leaves it alone
  EXPECT_FALSE(answer.trusted);              // its `ok` is absent
  EXPECT_EQ(answer.reason, "no light");
  EXPECT_EQ(exit_code_of(answer), 2);

  // Set by position: nodes[1] is the status node and outputs[0] its `ok`, so reordering the lists
  // above would change another value.
  frame.nodes[1].outputs[0].value = true;
  answer = compute_answer(frame);
  EXPECT_TRUE(answer.trusted);
  EXPECT_EQ(exit_code_of(answer), 0);
}

TEST(RunAnswer, FaultsMakeItUntrustedAndQuoteTheFirstLine) {
  FrameResult frame;
  frame.nodes = {verdict_node("v", Verdict::pass), node("cam", "camera_source")};
  // The blanks and the carriage return around the first line must go too, leaving "disk gone".
  frame.nodes[1].fault = "  disk gone \r\nsecond line";
  frame.nodes[1].run_status = RunStatus::skipped;
  const Answer answer = compute_answer(frame);
  EXPECT_FALSE(answer.trusted);
  // A node both skipped and faulted gives two reasons, the skip first, joined by "; ".
  EXPECT_EQ(answer.reason, "cam did not run cleanly; cam faulted: disk gone");
}

TEST(RunAnswer, FailedListTakesOnlyTexts) {
  FrameResult frame;
  // The integer 3 is dropped from the list, not turned into the text "3".
  frame.nodes = {verdict_node("v", Verdict::fail, {std::string("width"), std::int64_t{3}}),
                 node("v2", "verdict", {{"verdict", Verdict::pass}, {"absent", texts({"gap"})}})};
  const Answer answer = compute_answer(frame);
  EXPECT_EQ(answer.failed, std::vector<std::string>{"width"});
  // This comes from the second node, while `failed` came from the first: the lists are gathered
  // over both verdict nodes.
  EXPECT_EQ(answer.absent, std::vector<std::string>{"gap"});
  EXPECT_EQ(exit_code_of(answer), 1);
  EXPECT_EQ(answer_text(answer), "verdict fail \u00b7 trusted\nfailed: width\nabsent: gap");
}

TEST(RunAnswer, NoVerdictNodeAnswersNone) {
  FrameResult frame;
  frame.nodes = {node("cam", "camera_source")};
  const Answer answer = compute_answer(frame);
  EXPECT_EQ(answer.verdict, Verdict::none);
  // Without a status node, trust holds as long as the nodes ran cleanly.
  EXPECT_TRUE(answer.trusted);
  EXPECT_EQ(exit_code_of(answer), 2);
  EXPECT_EQ(answer_text(answer), "verdict none \u00b7 trusted");  // an empty reason is not shown
}

TEST(RunAnswer, JsonLineEscapesEveryControlCharacter) {
  Answer answer;
  answer.verdict = Verdict::warn;
  answer.failed = {"a\"b", "c\\d"};
  // The nul is appended as a char because a string built from a literal ends at its first nul.
  answer.reason = std::string("tab\there, bell\x07, nul") + '\0' + " line\nend";
  const std::string line = answer_json_line(answer);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The cast matters where char is signed: a byte of 0x80 or more would compare as negative.
  for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
  // Parsing the line back shows that the escapes still stand for the original characters.
  const nlohmann::json read = nlohmann::json::parse(line);
  EXPECT_EQ(read["reason"], answer.reason);
  EXPECT_EQ(read["failed"][0], "a\"b");
  EXPECT_EQ(read["verdict"], "warn");

  const Answer empty;
  // Compared as exact text, this fixes the member order and spacing as well as the defaults of an
  // Answer.
  EXPECT_EQ(answer_json_line(empty),
            R"({ "verdict": "none", "trusted": true, "failed": [], "absent": [], "reason": "" })");
}

}  // namespace
}  // namespace velmor::cli
