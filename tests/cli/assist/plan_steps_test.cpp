#include "cli/assist/plan_steps.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/json_write.hpp"

namespace velmor::cli {
namespace {

using nlohmann::json;

// `none` stands for no event. It cannot be confused with one, because the text of a JSON object
// starts with a brace.
std::string plan_text(const std::optional<AssistEvent>& plan) {
  return plan ? json_text(*plan) : "none";
}

TEST(ClaudePlan, StatusesBecomeStatesAndItemsWithoutContentAreLeftOut) {
  // `completed` becomes done and `in_progress` becomes active. Everything else is pending: an
  // unknown word, no status, or one that is not text. `activeForm` is kept as `doing` when it is
  // text, even empty, and dropped when it is the number 3. Of the nine entries six remain, since
  // the last three have no text as `content`.
  const json todos = json::parse(R"([
    {"content":"read","status":"completed","activeForm":"Reading"},
    {"content":"edit","status":"in_progress","activeForm":""},
    {"content":"test","status":"pending"},
    {"content":"ship","status":"blocked"},
    {"content":"wait"},
    {"content":"odd","status":true,"activeForm":3},
    {"status":"completed","activeForm":"no content"},
    {"content":5},
    "not an object"
  ])");
  EXPECT_EQ(plan_text(claude_plan_event(todos)),
            R"({"event":"plan","steps":[)"
            R"({"doing":"Reading","state":"done","text":"read"},)"
            R"({"doing":"","state":"active","text":"edit"},)"
            R"({"state":"pending","text":"test"},)"
            R"({"state":"pending","text":"ship"},)"
            R"({"state":"pending","text":"wait"},)"
            R"({"state":"pending","text":"odd"}]})");
}

TEST(ClaudePlan, TodosThatAreNotAListGiveNoPlan) {
  EXPECT_EQ(plan_text(claude_plan_event(json())), "none");
  EXPECT_EQ(plan_text(claude_plan_event(json::object())), "none");
  // An empty list is still a plan, one without steps, unlike a value that is no list.
  EXPECT_EQ(plan_text(claude_plan_event(json::array())), R"({"event":"plan","steps":[]})");
}

// The text `"true"` is not the boolean, so step two stays pending. Codex steps have no active
// state and no `doing`. The last two of the six entries go, as they have no text.
TEST(CodexPlan, OnlyTheBooleanTrueCompletesAStep) {
  const json item = json::parse(R"({"type":"todo_list","items":[
    {"text":"one","completed":true},
    {"text":"two","completed":"true"},
    {"text":"three","completed":false},
    {"text":"four"},
    {"completed":true},
    {"text":null}
  ]})");
  EXPECT_EQ(plan_text(codex_plan_event(item)), R"({"event":"plan","steps":[)"
                                               R"({"state":"done","text":"one"},)"
                                               R"({"state":"pending","text":"two"},)"
                                               R"({"state":"pending","text":"three"},)"
                                               R"({"state":"pending","text":"four"}]})");
}

TEST(CodexPlan, ItemsThatAreNotAListGiveNoPlan) {
  EXPECT_EQ(plan_text(codex_plan_event(json::parse(R"({"type":"todo_list"})"))), "none");
  EXPECT_EQ(plan_text(codex_plan_event(json::parse(R"({"items":{"text":"a"}})"))), "none");
  // This is a JSON string, not an object, so looking for `items` in it must give no plan instead
  // of an exception.
  EXPECT_EQ(plan_text(codex_plan_event(json("items"))), "none");
  EXPECT_EQ(plan_text(codex_plan_event(json::parse(R"({"items":[]})"))),
            R"({"event":"plan","steps":[]})");
}

// The line is two spaces, the done and total counts in brackets, and a label. The label is taken
// from an active step if there is one, else from the first step not done, and it is `doing` where
// that exists, else `text`. With one of three steps done and b active, that gives `  [1/3] Doing
// b`.
TEST(PlanProgressLine, ShowsCountsAndTheStepUnderWay) {
  struct Case {
    const char* steps;
    const char* line;  // nullptr: no line
  };
  const Case cases[] = {
      // The active step's wording while under way.
      {R"([{"state":"done","text":"a"},{"state":"active","text":"b","doing":"Doing b"},
           {"state":"pending","text":"c"}])",
       "  [1/3] Doing b"},
      // No active step: the first one not done, by its text.
      {R"([{"state":"done","text":"a"},{"state":"pending","text":"b"},
           {"state":"pending","text":"c"}])",
       "  [1/3] b"},
      // An active step wins over an earlier pending one.
      {R"([{"state":"pending","text":"a"},{"state":"active","text":"b"}])", "  [0/2] b"},
      // An empty `doing` is shown as it is, not replaced by the text.
      {R"([{"state":"active","text":"b","doing":""}])", "  [0/1] "},
      // A missing or odd state counts as not done; a step without texts has an empty label.
      {R"([{"state":"done","text":"a"},{"state":7}])", "  [1/2] "},
      {R"([{"text":"a"}])", "  [0/1] a"},
      {R"([{"state":"done","text":"a"},{"state":"done","text":"b"}])", "  [2/2] all done"},
      {R"([])", nullptr},
  };
  for (const auto& c : cases) {
    const AssistEvent plan{{"event", "plan"}, {"steps", json::parse(c.steps)}};
    const auto line = plan_progress_line(plan);
    // An empty list gives no line, not `[0/0]`. This case needs its own branch because a null
    // pointer cannot be compared with a string.
    if (c.line == nullptr) {
      EXPECT_FALSE(line.has_value()) << c.steps;
    } else {
      EXPECT_EQ(line.value_or("none"), c.line) << c.steps;
    }
  }
  // Events whose steps are missing or are not a list give no line either.
  EXPECT_FALSE(plan_progress_line(json::parse(R"({"event":"plan"})")).has_value());
  EXPECT_FALSE(plan_progress_line(json::parse(R"({"event":"plan","steps":"a"})")).has_value());
}

}  // namespace
}  // namespace velmor::cli
