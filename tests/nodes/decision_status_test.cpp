/*
 * Takes the status node through configure and then run, and compares its four outputs: a verdict,
 * a trust flag, the failed names and a reason. Nodes are configured from TOML, often from
 * `kRivetTable`, then given readings named after the paths in the expressions, and `expect_status`
 * checks the answer. The cases keep two questions apart, whether the run can be believed and how
 * the part did. A part found bad gives `fail` with the flag still true, while a camera that
 * delivered nothing turns the flag false.
 */
#include "nodes/decision/status_node.hpp"

#include <gtest/gtest.h>

#include "node_test_support.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// Fields follow the order of the output ports. `verdict` and `ok` vary independently, so a pass
// with `ok` false is a valid outcome: the part checks held, but the run is not to be believed.
struct StatusOutcome {
  Verdict verdict;
  bool ok;
  std::vector<std::string> failed;
  std::string reason;
};

void expect_status(const NodeAnswer& answer, const StatusOutcome& want, const std::string& what) {
  // ASSERT returns from this helper only. It prevents indexing into a short answer, but the
  // calling test goes on to its next case.
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_EQ(answer[0].value, Value(want.verdict)) << what;
  EXPECT_EQ(answer[1].value, Value(want.ok)) << what;
  EXPECT_EQ(answer[2].value, text_list(want.failed)) << what;
  EXPECT_EQ(answer[3].value, Value(want.reason)) << what;
}

// The first row asks about the run, through a node status, and the other two ask about the part.
// `RivetsSet` holds when the hole count is 0. Names appear in `failed` in the order of these rows.
const char* kRivetTable = R"(
conditions = [
  { name = "FrameAcquired", expression = "cam.status" },
  { name = "RivetsSet", expression = "bracket.stats.number_of_holes.max == 0" },
  { name = "HeadsFormed", expression = "head_size.verdict == 'pass'" },
])";

// Blank and duplicate names are judged differently. A name of two spaces counts as no name, yet
// `A` and `A ` with a trailing space are accepted as two names, so duplicates are matched on the
// exact text. Only faults in reading the TOML carry the "parsing status params" prefix; the node's
// own rules speak without it.
TEST(Status, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"expression = \"cam.status and edges.status\"", ""},
      {"conditions = [{ name = \"A\", expression = \"a.ok\" }, { name = \"A \", expression = "
       "\"b.ok\" }]",
       ""},
      {"",
       "a status node needs something to report on: either a `conditions` table of named checks, "
       "or one `expression`. Without either it says the run can be believed no matter what "
       "happened, which is the one thing this node must never do."},
      {"expression = \"a.status\"\nconditions = [{ name = \"A\", expression = \"a.ok\" }]",
       "this status node has both a `conditions` table and a bare `expression`. Use one: the "
       "table when the conditions deserve names, `expression` when one line says it. Fold the "
       "expression in as another row to keep both."},
      {"conditions = [{ name = \"A\", expression = \"a.ok\" }, { name = \"A\", expression = "
       "\"b.ok\" }]",
       "two conditions are both called `A` (rows 1 and 2). `failed` carries names, so duplicates "
       "make the diagnosis ambiguous exactly when somebody is relying on it."},
      {"conditions = [{ name = \"A\", expression = \"a.ok\" }, { name = \"  \", expression = "
       "\"b.ok\" }]",
       "condition 2 has no name. The name is what reaches the controller in `failed` when the "
       "condition is the one that went false, and \"\" tells a night shift nothing."},
      {"expression = \"1 == 1\"",
       "`1 == 1` names no node, so it reports the same trust on every frame. A trust signal that "
       "cannot go false is worse than none: it tells the controller to believe a run where "
       "nothing happened."},
      {"conditions = [{ expression = \"a.ok\" }]",
       "parsing status params: missing field `name`\nin `conditions`"},
  };
  for (const auto& [text, message] : cases) {
    StatusNode node;
    Result<NodePorts> ports = node.configure(params(text));
    EXPECT_EQ(ports.ok() ? std::string() : ports.error().text(), message) << text;
  }
  StatusNode node;
  EXPECT_EQ(node.traits().trust_port, "ok");
  const NodePorts ports = node.configure(params(kRivetTable)).value();
  // One input for each reading that the table mentions, in order of appearance and named by its
  // full path, so the hole count of the second row is input 1.
  ASSERT_EQ(ports.inputs.size(), 3u);
  EXPECT_EQ(ports.inputs[1].name, "bracket.stats.number_of_holes.max");
  ASSERT_EQ(ports.outputs.size(), 4u);
  EXPECT_EQ(ports.outputs[3].name, "reason");
}

// The expression reads only node statuses and says nothing about the part, so the verdict is
// `none` in every row and the trust flag carries the answer. A skipped node does not count against
// the run: ok with skipped is believed, absent with skipped is not. There is no row name to
// report, so `failed` gets the node name `cam`.
TEST(Status, BareExpressionAboutTheRun) {
  const Value skipped = RunStatus::skipped;
  struct Case {
    std::vector<NamedValue> readings;
    StatusOutcome want;
  };
  const Case cases[] = {
      {{{"cam.status", RunStatus::ok}, {"edges.status", RunStatus::ok}},
       {Verdict::none, true, {}, ""}},
      {{{"cam.status", RunStatus::absent}, {"edges.status", RunStatus::ok}},
       {Verdict::none, false, {"cam"}, "cam absent"}},
      {{{"cam.status", RunStatus::ok}, {"edges.status", skipped}}, {Verdict::none, true, {}, ""}},
      {{{"cam.status", RunStatus::absent}, {"edges.status", skipped}},
       {Verdict::none, false, {"cam"}, "cam absent"}},
  };
  for (const Case& c : cases) {
    StatusNode node;
    ASSERT_TRUE(node.configure(params("expression = \"cam.status and edges.status\"")).ok());
    expect_status(node.run(NodeInputs{c.readings, {}}).value(), c.want, "");
  }
}

TEST(Status, NamedChecksAboutThePart) {
  const Value holes_none = std::int64_t{0};
  const Value holes_some = std::int64_t{2};
  struct Case {
    std::string what;
    RunStatus cam;
    Value holes;
    Value head;
    StatusOutcome want;
  };
  // A definite failure settles the outcome even when another check is unanswered. With 2 holes and
  // no head verdict the result is `fail` with `ok` true, but with 0 holes the same missing verdict
  // gives `none` with `ok` false. In `reason`, a check that is plainly false shows its name alone,
  // and one that could not be answered adds the cause in brackets.
  const Case cases[] = {
      {"all hold", RunStatus::ok, holes_none, Verdict::pass, {Verdict::pass, true, {}, ""}},
      {"head none",
       RunStatus::ok,
       holes_none,
       Verdict::none,
       {Verdict::none, false, {"HeadsFormed"}, "HeadsFormed (head_size reached no verdict)"}},
      {"head none and rivets false",
       RunStatus::ok,
       holes_some,
       Verdict::none,
       {Verdict::fail,
        true,
        {"RivetsSet", "HeadsFormed"},
        "RivetsSet; HeadsFormed (head_size reached no verdict)"}},
      {"camera did not run properly",
       RunStatus::absent,
       holes_none,
       Verdict::pass,
       {Verdict::pass, false, {"FrameAcquired"}, "FrameAcquired (cam absent)"}},
      {"head fails",
       RunStatus::ok,
       holes_none,
       Verdict::fail,
       {Verdict::fail, true, {"HeadsFormed"}, "HeadsFormed"}},
  };
  for (const Case& c : cases) {
    StatusNode node;
    ASSERT_TRUE(node.configure(params(kRivetTable)).ok());
    const NodeInputs inputs{{{"cam.status", c.cam},
                             {"bracket.stats.number_of_holes.max", c.holes},
                             {"head_size.verdict", c.head}},
                            {}};
    expect_status(node.run(inputs).value(), c.want, c.what);
  }
}

TEST(Status, ChecksOnBranchesNotTaken) {
  // The reason `did_not_run` is what gets a check left out. An absence for another reason, like
  // the one from `absent_none` in the last test, puts the check in `failed` instead.
  const Value not_reached = Absence{AbsentReason::did_not_run, "the flow did not reach this node"};
  StatusNode node;
  ASSERT_TRUE(node.configure(params(kRivetTable)).ok());
  // Only the rivet check lies on the branch not taken: it is left out.
  expect_status(node.run(NodeInputs{{{"cam.status", RunStatus::ok},
                                     {"bracket.stats.number_of_holes.max", not_reached},
                                     {"head_size.verdict", Verdict::pass}},
                                    {}})
                    .value(),
                {Verdict::pass, true, {}, ""}, "one left out");
  // Every check left out: nothing was checked, so the run is not one to believe.
  StatusNode all;
  // With its only reading on an untaken branch, this node has no named check to blame. `failed`
  // stays empty, and `reason` alone explains why `ok` is false.
  ASSERT_TRUE(all.configure(params("expression = \"a.verdict == 'pass'\"")).ok());
  expect_status(all.run(NodeInputs{{{"a.verdict", not_reached}}, {}}).value(),
                {Verdict::none,
                 false,
                 {},
                 "every check lies on a branch the flow did not take, so "
                 "nothing was checked"},
                "all left out");
}

// A measurement where a yes or no is needed makes the run return an error, not a failed check,
// because 1.5 could not be read as either.
TEST(Status, ResultThatIsNotAYesOrNo) {
  StatusNode named;
  ASSERT_TRUE(
      named.configure(params("conditions = [{ name = \"Gap\", expression = \"gap.value\" }]"))
          .ok());
  Result<NodeAnswer> answer = named.run(NodeInputs{{{"gap.value", Scalar{1.5, {}, false}}}, {}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "a status condition must produce a boolean; `Gap` produced f32. Node status "
            "ports coerce (`cam.status and locate.status`); measurements do not, so compare one: "
            "`holes.count >= 3`, `gap.verdict == 'pass'`.");
  // The same expression with an absent reading is an ordinary answer, reported under the row name
  // `Gap`. The node is the one whose run was just refused, so an error must not spoil later runs.
  expect_status(named.run(NodeInputs{{{"gap.value", absent_none("nothing found")}}, {}}).value(),
                {Verdict::none, false, {"Gap"}, "Gap (gap none (nothing found))"}, "absent");

  StatusNode bare;
  ASSERT_TRUE(bare.configure(params("expression = \"gap.value\"")).ok());
  answer = bare.run(NodeInputs{{{"gap.value", Scalar{1.5, {}, false}}}, {}});
  ASSERT_FALSE(answer.ok());
  // A bare expression has no row name to quote, so the message says "this one" instead. Only that
  // fragment is compared.
  EXPECT_NE(answer.error().text().find("; this one produced"), std::string::npos);
}

}  // namespace
}  // namespace velmor::nodes
