/*
 * Tests how the verdict node folds several checks into one verdict, with lists of the failed and
 * the absent ones. In the modes `all_pass` and `any_fail` the checks arrive as one labelled list,
 * built by `checks`, and in `expression` mode as named readings that a formula combines.
 * `expect_verdict` compares the three outputs in port order. The judging helpers for lists and
 * names are tested first on their own. Across the run tests a check that did not run is left out,
 * while one absent for another reason is listed as absent.
 */
#include "nodes/decision/verdict_node.hpp"

#include <gtest/gtest.h>

#include "node_test_support.hpp"
#include "nodes/decision/judging.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// A check on a branch that was not taken. It differs from `absent_none` in its effect: next to a
// passing check this one leaves the verdict at `pass` and appears in neither list, while the other
// blocks the pass and is listed in `absent`.
Value did_not_run() {
  return Absence{AbsentReason::did_not_run, "the flow did not reach this node"};
}

// Both lists hold short names, not labels: `a.verdict` is expected as `a`, and `clean.verdict[2]`
// as `clean[2]`.
struct VerdictOutcome {
  Verdict verdict;
  std::vector<std::string> failed;
  std::vector<std::string> absent;
};

void expect_verdict(const NodeAnswer& answer, const VerdictOutcome& want, const std::string& what) {
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[0].value, Value(want.verdict)) << what;
  EXPECT_EQ(answer[1].value, text_list(want.failed)) << what;
  EXPECT_EQ(answer[2].value, text_list(want.absent)) << what;
}

// Wraps the items as the list input `checks`. The label given to each item is what the node later
// shortens for its lists.
NodeInputs checks(std::vector<std::pair<std::string, Value>> items) {
  NodeInputs inputs;
  add_labelled_list(inputs, "checks", std::move(items));
  return inputs;
}

TEST(VerdictHelpers, VerdictOfPartsAndMarks) {
  const Value gone = absent_none("gone");
  // One false settles the answer whatever else is absent. Without a false the first absence wins
  // over the true parts, as the next line shows.
  EXPECT_EQ(judging::verdict_of_parts(Array{{true, gone, false}}), Value(false));
  EXPECT_EQ(judging::verdict_of_parts(Array{{true, gone, absent_none("second")}}), gone);
  // No parts is an absence and not a true, so an empty list cannot count as a pass.
  EXPECT_EQ(judging::verdict_of_parts(Array{}), absent_none("there were no parts to judge"));
  EXPECT_EQ(judging::verdict_of_parts(Array{{true, true}}), Value(true));
  // The integer makes this something other than a list of yes and no, so it comes back untouched,
  // as does a single value that is not a list.
  const Value mixed = Array{{true, std::int64_t{1}}};
  EXPECT_EQ(judging::verdict_of_parts(mixed), mixed);
  EXPECT_EQ(judging::verdict_of_parts(RunStatus::ok), Value(RunStatus::ok));
  // Only the unjudged part is replaced, in its own position, so the others keep their index. A
  // `none` that is not in a list stays a `none`, as the next check shows.
  EXPECT_EQ(
      judging::mark_unjudged_parts(Array{{Verdict::pass, Verdict::none, Verdict::fail}}),
      Value(Array{{Verdict::pass, absent_none("this part reached no verdict"), Verdict::fail}}));
  EXPECT_EQ(judging::mark_unjudged_parts(Verdict::none), Value(Verdict::none));
  EXPECT_EQ(judging::check_name("cam.status"), "cam");
  EXPECT_EQ(judging::check_name("clean.verdict[2]"), "clean[2]");
  // The index counts only when the label ends with it. Text after the bracket drops it, leaving
  // `clean`.
  EXPECT_EQ(judging::check_name("clean.verdict[2].x"), "clean");
}

// The two `expression` rules look at different things. In `expression` mode a text of three spaces
// counts as missing, while in the other modes the mere presence of the key is refused, even with
// an empty text. Empty settings configure, so the mode may be left out.
TEST(Verdict, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"mode = \"expression\"\nexpression = \"a.verdict == 'pass'\"", ""},
      {"mode = \"expression\"\nexpression = \"   \"",
       "`mode = \"expression\"` needs an `expression`, the test over the checks that decides the "
       "verdict, such as `a.verdict == 'pass'`. Without one there is nothing to decide by, and a "
       "verdict that checked nothing is never a pass. Or choose `mode = \"all_pass\"` and list "
       "the checks."},
      {"mode = \"any_fail\"\nexpression = \"\"",
       "an `expression` parameter is only read when `mode = \"expression\"`. Leaving it here "
       "under `mode = \"any_fail\"` means it is silently ignored, which is not something a "
       "pipeline file should be able to do."},
      {"mode = \"All_Pass\"",
       "parsing verdict params: unknown variant `All_Pass`, expected one of `all_pass`, "
       "`any_fail`, `expression`\nin `mode`"},
  };
  for (const auto& [text, message] : cases) {
    VerdictNode node;
    Result<NodePorts> ports = node.configure(params(text));
    EXPECT_EQ(ports.ok() ? std::string() : ports.error().text(), message) << text;
  }
  VerdictNode node;
  const NodePorts ports = node.configure(params("")).value();
  ASSERT_EQ(ports.inputs.size(), 1u);
  // Without settings the node takes a single variadic input, the one that `checks` fills with any
  // number of items.
  EXPECT_TRUE(ports.inputs[0].variadic);
  EXPECT_EQ(ports.outputs.size(), 3u);
}

TEST(Verdict, CombiningChecks) {
  struct Case {
    std::string mode;
    std::vector<std::pair<std::string, Value>> items;
    VerdictOutcome want;
  };
  // In `all_pass` a fail outranks an absence, an absence outranks a pass, and a warning among
  // passes gives `warn`, whereas `any_fail` turns the same pass, warn, pass into `pass`. An absent
  // check is listed even when a fail has settled the verdict. Names are not merged, so two failing
  // checks with the label `a.verdict` give `a` twice. With nothing left to combine the verdict is
  // `none`.
  const Case cases[] = {
      {"all_pass", {}, {Verdict::none, {}, {}}},
      {"all_pass",
       {{"a.verdict", Verdict::pass}, {"b.verdict", Verdict::warn}, {"c.verdict", Verdict::pass}},
       {Verdict::warn, {}, {}}},
      {"any_fail",
       {{"a.verdict", Verdict::pass}, {"b.verdict", Verdict::warn}, {"c.verdict", Verdict::pass}},
       {Verdict::pass, {}, {}}},
      {"all_pass",
       {{"a.verdict", Verdict::fail}, {"b.verdict", absent_none("x")}},
       {Verdict::fail, {"a"}, {"b"}}},
      {"all_pass",
       {{"a.verdict", did_not_run()}, {"b.verdict", Verdict::pass}},
       {Verdict::pass, {}, {}}},
      {"all_pass", {{"a.verdict", did_not_run()}}, {Verdict::none, {}, {}}},
      {"any_fail",
       {{"a.verdict", absent_none("disabled")}, {"b.verdict", Verdict::pass}},
       {Verdict::none, {}, {"a"}}},
      {"all_pass",
       {{"clean.verdict[0]", Verdict::pass},
        {"clean.verdict[1]", Verdict::none},
        {"clean.verdict[2]", Verdict::fail}},
       {Verdict::fail, {"clean[2]"}, {"clean[1]"}}},
      {"all_pass",
       {{"a.verdict", Verdict::fail}, {"a.verdict", Verdict::fail}},
       {Verdict::fail, {"a", "a"}, {}}},
  };
  for (const Case& c : cases) {
    VerdictNode node;
    ASSERT_TRUE(node.configure(params("mode = \"" + c.mode + "\"")).ok());
    expect_verdict(node.run(checks(c.items)).value(), c.want, c.mode);
  }
  VerdictNode unwired;
  ASSERT_TRUE(unwired.configure(params("")).ok());
  // An input that was not supplied at all gives the same `none` as an empty list, and is not an
  // error.
  expect_verdict(unwired.run(NodeInputs{}).value(), {Verdict::none, {}, {}}, "not given");
}

// A measurement wired in place of a check makes the run an error instead of an entry in `failed`.
// The message quotes the full label `gap.value`, not the shortened name.
TEST(Verdict, CheckThatIsNotAVerdictFailsTheRun) {
  VerdictNode node;
  ASSERT_TRUE(node.configure(params("")).ok());
  Result<NodeAnswer> answer = node.run(checks({{"gap.value", Scalar{2, {.length = 1}, false}}}));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "a verdict takes checks, but 'gap.value' produces f32<px>. Wire a tolerance's "
            "`verdict` port, not its measurement.");
}

TEST(Verdict, ExpressionMode) {
  struct Case {
    std::string expression;
    std::vector<NamedValue> readings;
    VerdictOutcome want;
  };
  const std::string either = "a.verdict == 'pass' or b.verdict == 'pass'";
  const std::string both = "a.verdict == 'pass' and b.verdict == 'pass'";
  const Value a_gone = absent_none("a found nothing");
  // An absent `a` leaves the `or` unanswered even when `b` passes, but a failed `a` settles the
  // `and` as `fail` with `b` listed as absent. A warning is not equal to 'pass', so it lands in
  // `failed`. A side that did not run drops out, which lets `b` alone decide the `and`. Names are
  // listed per reading, so two absent readings of `a` give it twice.
  const Case cases[] = {
      {either, {{"a.verdict", a_gone}, {"b.verdict", Verdict::pass}}, {Verdict::none, {}, {"a"}}},
      {either, {{"a.verdict", a_gone}, {"b.verdict", Verdict::fail}}, {Verdict::none, {}, {"a"}}},
      {either,
       {{"a.verdict", Verdict::fail}, {"b.verdict", Verdict::fail}},
       {Verdict::fail, {"a", "b"}, {}}},
      {either,
       {{"a.verdict", Verdict::warn}, {"b.verdict", Verdict::fail}},
       {Verdict::fail, {"a", "b"}, {}}},
      {both, {{"a.verdict", Verdict::fail}, {"b.verdict", a_gone}}, {Verdict::fail, {"a"}, {"b"}}},
      {"a.verdict == 'pass' and a.value > 1",
       {{"a.verdict", a_gone}, {"a.value", a_gone}},
       {Verdict::none, {}, {"a", "a"}}},
      {both, {{"a.verdict", did_not_run()}, {"b.verdict", did_not_run()}}, {Verdict::none, {}, {}}},
      {both, {{"a.verdict", did_not_run()}, {"b.verdict", Verdict::pass}}, {Verdict::pass, {}, {}}},
      {"a.verdict", {{"a.verdict", Verdict::none}}, {Verdict::none, {}, {"a"}}},
  };
  for (const Case& c : cases) {
    VerdictNode node;
    ASSERT_TRUE(
        node.configure(params("mode = \"expression\"\nexpression = \"" + c.expression + "\""))
            .ok());
    expect_verdict(node.run(NodeInputs{c.readings, {}}).value(), c.want, c.expression);
  }
  // The same bare expression gave a plain `none` in the table above, where the reading was
  // `Verdict::none`. With a real verdict there is a value but not a yes or no, so the run is
  // refused.
  VerdictNode bare;
  ASSERT_TRUE(bare.configure(params("mode = \"expression\"\nexpression = \"a.verdict\"")).ok());
  Result<NodeAnswer> answer = bare.run(NodeInputs{{{"a.verdict", Verdict::pass}}, {}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "a verdict expression must produce a boolean; this one produced status. Compare a "
            "status against a word, such as `pitch_ok.verdict == 'pass'`, rather than using it "
            "directly: a status is never read as true or false on its own.");
}

}  // namespace
}  // namespace velmor::nodes
