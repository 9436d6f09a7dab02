// The condition node's decisions and refusals, and the counter node's counts in the state store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/condition_node.hpp"
#include "nodes/counter_node.hpp"
#include "toml/parse.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes {
namespace {

// Fills just the named values of the bundle and leaves its second member empty. The vector is
// taken by value and moved on, so a caller can pass a temporary or a copy of a table row.
NodeInputs inputs(std::vector<NamedValue> values) {
  return NodeInputs{std::move(values), {}};
}

// Fixes the type at std::int64_t before Value sees it, so a literal such as 4 is not handed over
// as a plain int.
Value integer(std::int64_t n) {
  return Value(n);
}

// Gives a success a text of its own, so a configure that wrongly succeeds shows up as a readable
// mismatch against the expected message instead of reading error() from a result that has none.
std::string error_text(const Result<NodePorts>& r) {
  return r.ok() ? std::string("(configured)") : r.error().text();
}

TEST(Condition, ConfigureRefusals) {
  struct Case {
    std::string params;
    std::string message;
  };
  // The second row has keys the node does not know, and the message still speaks of the missing
  // `expression`: unknown keys neither cause the refusal nor replace its reason. The last row
  // parses well and is refused for its meaning, since `1 < 2` refers to no input.
  const std::vector<Case> cases = {
      {"", "parsing condition params: missing field `expression`"},
      {"zeta = 1\nalpha = 2", "parsing condition params: missing field `expression`"},
      {"expression = 5",
       "parsing condition params: invalid type: integer `5`, expected a string\nin `expression`"},
      {"expression = '1 < 2'",
       "`1 < 2` names nothing in the pipeline, so it decides the same way on every frame. A "
       "branch that never varies is a node that should not be there."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // A new node for each row, because a node keeps its expression from one configure to the next.
    ConditionNode node;
    EXPECT_EQ(error_text(node.configure(params(c.params))), c.message);
  }
  ConditionNode node;
  Result<NodePorts> broken = node.configure(params("expression = 'blobs.count >='"));
  ASSERT_FALSE(broken.ok());
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with
  // this text". What follows the prefix is not pinned here.
  EXPECT_EQ(broken.error().text().rfind("parsing the condition expression: ", 0), 0u)
      << broken.error().text();
}

// `blobs.count` appears twice in the expression but is declared once, so three mentions give two
// inputs, in order of first mention. The full dotted path serves as both the port's name and its
// reference.
TEST(Condition, DeclaresOneRequiredInputPerReferenceAndPassesOverOtherKeys) {
  ConditionNode node;
  Result<NodePorts> ports = node.configure(
      params("zeta = 1\nalpha = 'x'\nexpression = 'blobs.count >= 3 and blobs.count < 10 or "
             "pitch_ok.status'"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 2u);
  EXPECT_EQ(ports->inputs[0].name, "blobs.count");
  EXPECT_EQ(ports->inputs[0].reference, "blobs.count");
  EXPECT_TRUE(ports->inputs[0].required);
  // The port takes any type because the kind of value is judged when the node runs: `blobs.count`
  // alone configures and then fails in run, as the next test shows.
  EXPECT_EQ(value_type_name(ports->inputs[0].port_type), "any");
  EXPECT_EQ(ports->inputs[1].name, "pitch_ok.status");
  // The decision does not travel through an output port. It is read from taken_branch() after a
  // run, and absent_because() holds the reason when there is none.
  EXPECT_TRUE(ports->outputs.empty());
}

TEST(Condition, DecidesByTheKindOfValue) {
  // Shared ending of the three failures; just the type name in front of it differs.
  const std::string not_boolean =
      ". `status` does not coerce -- write `pitch_ok.verdict == 'pass'` rather than using it "
      "directly (expression-language §3.5).";
  // A row has one of three outcomes. With `branch` set, the run decides; with no branch and
  // `fails` false, the run succeeds but stays undecided; with `fails` true, run itself returns an
  // error and the branch is not looked at.
  struct Case {
    std::string expression;
    std::vector<NamedValue> given;
    std::optional<std::string> branch;
    std::string reason_or_error;  // the absent reason when undecided, the failure when it fails
    bool fails = false;
  };
  // Two items, so `blobs.items[2]` asks for one that is not there. That leaves the condition
  // undecided; it does not make the run fail.
  Array two;
  two.items = {integer(1), integer(2)};
  // A bare length, uncalibrated, which the error message names as f32<px>.
  const Value px_length = Value(Scalar{2.5, Dimension{1, 0, 0, 0, 0}, false});
  // A RunStatus used alone does decide: ok gives true, absent and skipped give false. A Verdict
  // does not, not even pass, and neither does a bare integer or length. Comparing a number, as in
  // 4 >= 3, yields the boolean that is needed.
  const std::vector<Case> cases = {
      {"blobs.count >= 3", {{"blobs.count", integer(4)}}, "true", ""},
      {"blobs.count >= 3", {{"blobs.count", integer(2)}}, "false", ""},
      {"pitch_ok.status", {{"pitch_ok.status", Value(RunStatus::ok)}}, "true", ""},
      {"pitch_ok.status", {{"pitch_ok.status", Value(RunStatus::absent)}}, "false", ""},
      {"pitch_ok.status", {{"pitch_ok.status", Value(RunStatus::skipped)}}, "false", ""},
      {"blobs.items[2] > 0",
       {{"blobs.items", Value(two)}},
       std::nullopt,
       "this condition could not be decided: ",
       false},
      {"gone.x",
       {},
       std::nullopt,
       "this condition could not be decided: none (nothing named 'gone' is wired to this node)"},
      {"pitch_ok.verdict",
       {{"pitch_ok.verdict", Value(Verdict::pass)}},
       std::nullopt,
       "a condition must decide a boolean; this one produced status" + not_boolean,
       true},
      {"blobs.count",
       {{"blobs.count", integer(4)}},
       std::nullopt,
       "a condition must decide a boolean; this one produced int" + not_boolean,
       true},
      {"edge.width",
       {{"edge.width", px_length}},
       std::nullopt,
       "a condition must decide a boolean; this one produced f32<px>" + not_boolean,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ConditionNode node;
    // The expression is placed between double quotes in the TOML text, so an expression added to
    // the table must not contain a double quote or a backslash unless it is escaped for TOML.
    ASSERT_TRUE(node.configure(params("expression = \"" + c.expression + "\"")).ok());
    Result<NodeAnswer> answer = node.run(inputs(c.given));
    if (c.fails) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().text(), c.reason_or_error);
      // A failed run has no answer to examine, so the checks below would not apply to it.
      continue;
    }
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_TRUE(answer->empty());
    // Compares two optionals: an undecided row matches only when the node reports no branch at
    // all, not when it reports "false".
    EXPECT_EQ(node.taken_branch(), c.branch);
    if (c.branch) {
      EXPECT_EQ(node.absent_because(), std::nullopt);
    } else {
      ASSERT_TRUE(node.absent_because().has_value());
      // Matched as a prefix because the array row gives just the opening words, while the `gone.x`
      // row gives the reason in more detail.
      EXPECT_EQ(node.absent_because()->rfind(c.reason_or_error, 0), 0u) << *node.absent_because();
    }
  }
}

// One node is used throughout and the steps depend on their order: each checks that nothing from
// the step before it shows through.
TEST(Condition, EachRunAndEachConfigureReplacesWhatCameBefore) {
  ConditionNode node;
  ASSERT_TRUE(node.configure(params("expression = 'a.n > 1'")).ok());
  // An absent input still gives a successful run. Its own text, "none (no part)", is carried into
  // the reason for not deciding.
  ASSERT_TRUE(node.run(inputs({{"a.n", absent_none("no part")}})).ok());
  EXPECT_EQ(node.taken_branch(), std::nullopt);
  EXPECT_EQ(node.absent_because(), "this condition could not be decided: none (no part)");
  // 0 > 1 is false, which is a decision, so the reason left by the undecided run must be gone.
  ASSERT_TRUE(node.run(inputs({{"a.n", integer(0)}})).ok());
  EXPECT_EQ(node.taken_branch(), "false");
  EXPECT_EQ(node.absent_because(), std::nullopt);

  // A failed configure keeps the expression; a successful one replaces it.
  EXPECT_FALSE(node.configure(params("expression = '2 > 1'")).ok());
  ASSERT_TRUE(node.run(inputs({{"a.n", integer(5)}})).ok());
  EXPECT_EQ(node.taken_branch(), "true");
  Result<NodePorts> other = node.configure(params("expression = 'b.n < 1'"));
  ASSERT_TRUE(other.ok());
  ASSERT_EQ(other->inputs.size(), 1u);
  EXPECT_EQ(other->inputs[0].name, "b.n");
  // Supplies b.n alone, so the branch has to come from the new expression: 5 < 1 is false.
  ASSERT_TRUE(node.run(inputs({{"b.n", integer(5)}})).ok());
  EXPECT_EQ(node.taken_branch(), "false");
}

// A counter bound to a context whose node id is `id`.
struct BoundCounter {
  // The id must be in the context before bind, and bind comes before configure. A second
  // BoundCounter on the same context overwrites node_id, yet the first goes on counting under its
  // own id, so the node must take the id at bind and not look it up at run. EXPECT is used because
  // gtest's ASSERT macros cannot return from a constructor.
  explicit BoundCounter(NodeContext& context, std::string id, std::string_view settings) {
    context.node_id = std::move(id);
    EXPECT_TRUE(node.bind(context).ok());
    Result<NodePorts> ports = node.configure(params(settings));
    EXPECT_TRUE(ports.ok()) << ports.error().text();
  }
  CounterNode node;
};

// The counter's `value` followed by its four tallies, in the order the node lists them. `Counts{3,
// 1, 0, 1, 1}` reads as value 3, one pass, no warn, one fail and one none.
struct Counts {
  double value;
  double pass, warn, fail, none;
  friend bool operator==(const Counts&, const Counts&) = default;
};

// gtest finds this printer through the argument's namespace, so it must stay in the same namespace
// as Counts; without it a mismatch would not show the named numbers.
void PrintTo(const Counts& c, std::ostream* os) {
  *os << "value " << c.value << " pass " << c.pass << " warn " << c.warn << " fail " << c.fail
      << " none " << c.none;
}

// Besides reading the number, checks that it is a count: the last exponent is 1, the others are 0,
// and it is not calibrated. std::get throws if the value holds something other than a Scalar.
double count_of(const Value& v) {
  const Scalar& s = std::get<Scalar>(v.variant());
  EXPECT_EQ(s.dim, (Dimension{0, 0, 0, 0, 1}));
  EXPECT_FALSE(s.calibrated);
  return s.value;
}

// Feeds one frame's verdict and turns the answer into Counts. The outputs and record fields are
// read by position, so their names and order are checked here as well.
Counts run_counter(CounterNode& node, Value verdict) {
  Result<NodeAnswer> answer = node.run(inputs({{"verdict", std::move(verdict)}}));
  EXPECT_TRUE(answer.ok()) << answer.error().text();
  // ASSERT cannot be used in a function that returns a value, so the early return keeps a failed
  // answer from being read and yields zeros.
  if (!answer.ok()) return {};
  EXPECT_EQ((*answer)[0].name, "value");
  EXPECT_EQ((*answer)[1].name, "counts");
  const Record& counts = std::get<Record>((*answer)[1].value.variant());
  std::vector<std::string> names;
  for (const RecordField& f : counts.fields) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"pass", "warn", "fail", "none"}));
  return Counts{count_of((*answer)[0].value), count_of(counts.fields[0].value),
                count_of(counts.fields[1].value), count_of(counts.fields[2].value),
                count_of(counts.fields[3].value)};
}

// The setting `verdict = 'tol.verdict'` does not rename the port, which is declared as "verdict";
// run_counter relies on that name.
TEST(Counter, DeclaresItsPorts) {
  NodeContext context = NodeContext::create();
  CounterNode node;
  ASSERT_TRUE(node.bind(context).ok());
  Result<NodePorts> ports = node.configure(params("verdict = 'tol.verdict'"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  ASSERT_EQ(ports->inputs.size(), 1u);
  EXPECT_EQ(ports->inputs[0].name, "verdict");
  EXPECT_TRUE(ports->inputs[0].required);
  EXPECT_EQ(value_type_name(ports->inputs[0].port_type), "status");
  ASSERT_EQ(ports->outputs.size(), 2u);
  EXPECT_EQ(ports->outputs[0].name, "value");
  EXPECT_EQ(ports->outputs[1].name, "counts");
  EXPECT_TRUE(node.traits().gathers);
}

TEST(Counter, CountsFramesByVerdict) {
  struct Case {
    std::string settings;
    std::vector<Value> frames;
    // Needs one entry for each frame, since it is indexed by frame number.
    std::vector<double> values;  // `value` after each frame
    Counts last;
    bool marks_changed;
  };
  // With no settings each frame raises `value`, even one without a verdict, so three frames give
  // 1, 2, 3. With count_when, `value` follows one verdict while the tallies still record the
  // others: pass then fail under 'fail' gives 0, 1 and tallies of one each. Under frame scope the
  // second frame starts from zero, so the earlier fail is gone.
  const std::vector<Case> cases = {
      {"",
       {Value(Verdict::pass), Value(Verdict::fail), absent_none("no verdict")},
       {1, 2, 3},
       {3, 1, 0, 1, 1},
       true},
      {"count_when = 'fail'",
       {Value(Verdict::pass), Value(Verdict::fail)},
       {0, 1},
       {1, 1, 0, 1, 0},
       true},
      // Anything that is not a verdict counts as none.
      {"count_when = 'none'",
       {Value(Verdict::warn), Value(Verdict::none), Value(std::string("pass"))},
       {0, 1, 2},
       {2, 0, 1, 0, 2},
       true},
      {"count_when = 'warn'\nscope = 'run'",
       {Value(Verdict::warn), Value(Verdict::warn)},
       {1, 2},
       {2, 0, 2, 0, 0},
       false},
      {"count_when = 'fail'\nscope = 'frame'",
       {Value(Verdict::fail), Value(Verdict::pass)},
       {1, 0},
       {0, 1, 0, 0, 0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    // The rows share the key "tally", so each needs a context of its own to start from nothing.
    NodeContext context = NodeContext::create();
    BoundCounter counter(context, "tally", c.settings);
    Counts counts{};
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      counts = run_counter(counter.node, c.frames[i]);
      EXPECT_EQ(counts.value, c.values[i]) << "frame " << i;
    }
    EXPECT_EQ(counts, c.last);
    // Run and frame scope leave this flag down although their entry is in the state, as the next
    // lines check.
    EXPECT_EQ(context.state->changed, c.marks_changed);
    const Counter& stored = context.state->counter.at("tally");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((Counts{static_cast<double>(stored.value), static_cast<double>(stored.pass),
                      static_cast<double>(stored.warn), static_cast<double>(stored.fail),
                      static_cast<double>(stored.none)}),
              c.last);
  }
}

TEST(Counter, FrameScopeStartsAgainWhateverWasCountedBefore) {
  NodeContext context = NodeContext::create();
  // Numbers already in the store must all vanish: one pass under count_when 'fail' leaves value 0
  // and a single pass, not 7 and 4.
  context.state->counter["tally"] = Counter{7, 3, 2, 1, 1};
  BoundCounter counter(context, "tally", "scope = 'frame'\ncount_when = 'fail'");
  EXPECT_EQ(run_counter(counter.node, Value(Verdict::pass)), (Counts{0, 1, 0, 0, 0}));
}

// With accumulate off the node answers from the store alone. A key with an entry shows its numbers
// untouched by the new fail; a key without one shows zeros, and reading it must not create an
// entry.
TEST(Counter, ARunThatDoesNotAccumulateShowsTheStoredNumbersAndChangesNothing) {
  NodeContext context = NodeContext::create();
  context.state->accumulate = false;
  context.state->counter["tally"] = Counter{4, 1, 2, 3, 4};
  BoundCounter stored(context, "tally", "");
  BoundCounter fresh(context, "fresh", "");
  EXPECT_EQ(run_counter(stored.node, Value(Verdict::fail)), (Counts{4, 1, 2, 3, 4}));
  EXPECT_EQ(run_counter(fresh.node, Value(Verdict::fail)), (Counts{0, 0, 0, 0, 0}));
  EXPECT_EQ(context.state->counter.at("tally"), (Counter{4, 1, 2, 3, 4}));
  EXPECT_EQ(context.state->counter.count("fresh"), 0u);
  EXPECT_FALSE(context.state->changed);
}

// `name` replaces the node id as the key, so both nodes add to "line". The second answers 2
// although it ran once, because the first had already left 1 there.
TEST(Counter, TwoCountersWithOneNameAddToOneEntry) {
  NodeContext context = NodeContext::create();
  BoundCounter first(context, "first", "name = 'line'");
  BoundCounter second(context, "second", "name = 'line'\ncount_when = 'pass'");
  EXPECT_EQ(run_counter(first.node, Value(Verdict::pass)), (Counts{1, 1, 0, 0, 0}));
  EXPECT_EQ(run_counter(second.node, Value(Verdict::pass)), (Counts{2, 2, 0, 0, 0}));
  EXPECT_EQ(context.state->counter.count("first"), 0u);
  EXPECT_EQ(context.state->counter.count("second"), 0u);
}

// The flag belongs to the whole state, not to one entry. The run-scoped count leaves it down; the
// persistent one raises it, and by then the "per_run" entry stands in the same state with its 1.
TEST(Counter, ARunCountReachesTheStoreFileOnlyBesideAPersistentOne) {
  NodeContext context = NodeContext::create();
  BoundCounter run_only(context, "per_run", "scope = 'run'");
  run_counter(run_only.node, Value(Verdict::pass));
  EXPECT_FALSE(context.state->changed);
  BoundCounter persistent(context, "shift", "");
  run_counter(persistent.node, Value(Verdict::pass));
  EXPECT_TRUE(context.state->changed);
  EXPECT_EQ(context.state->counter.at("per_run").value, 1);
}

// Follows one node through several configures. `name` overrides the id given at bind, so nothing
// is ever stored under "tally".
TEST(Counter, TheKeyComesFromBindAndFromName) {
  NodeContext context = NodeContext::create();
  BoundCounter counter(context, "tally", "name = 'shift'");
  run_counter(counter.node, Value(Verdict::pass));
  // A reconfigure without `name` keeps the key an earlier `name` set; a failed one changes
  // nothing.
  ASSERT_TRUE(counter.node.configure(params("")).ok());
  // `name` is valid here but `scope` is not, and the refusal must discard both: the next frame
  // brings "shift" to 2 and "other" has no entry.
  EXPECT_FALSE(counter.node.configure(params("name = 'other'\nscope = 'never'")).ok());
  run_counter(counter.node, Value(Verdict::pass));
  EXPECT_EQ(context.state->counter.at("shift").value, 2);
  EXPECT_EQ(context.state->counter.count("other"), 0u);
  EXPECT_EQ(context.state->counter.count("tally"), 0u);
  // An empty name is a key as written.
  ASSERT_TRUE(counter.node.configure(params("name = ''")).ok());
  run_counter(counter.node, Value(Verdict::pass));
  EXPECT_EQ(context.state->counter.at("").value, 1);
}

TEST(Counter, ConfigureRefusals) {
  struct Case {
    std::string params;
    std::string message;
  };
  // Variant names are matched with their case, so `Fail` is unknown where `fail` is accepted. A
  // number given for an enumeration is refused in different words from a number given for a
  // string.
  const std::vector<Case> cases = {
      {"scope = 'sometimes'",
       "parsing counter params: unknown variant `sometimes`, expected one of `persistent`, "
       "`run`, `frame`\nin `scope`"},
      {"count_when = 'Fail'",
       "parsing counter params: unknown variant `Fail`, expected one of `pass`, `warn`, `fail`, "
       "`none`, `any`\nin `count_when`"},
      {"name = 5",
       "parsing counter params: invalid type: integer `5`, expected a string\nin `name`"},
      {"count_when = 2",
       "parsing counter params: invalid type: unit variant, expected string only\nin "
       "`count_when`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    NodeContext context = NodeContext::create();
    CounterNode node;
    ASSERT_TRUE(node.bind(context).ok());
    EXPECT_EQ(error_text(node.configure(params(c.params))), c.message);
  }
  // The table form of an enumeration and keys the record does not name.
  NodeContext context = NodeContext::create();
  BoundCounter counter(context, "tally", "count_when = { fail = {} }\nunknown = 1");
  EXPECT_EQ(run_counter(counter.node, Value(Verdict::fail)).value, 1);
}

}  // namespace
}  // namespace velmor::nodes
