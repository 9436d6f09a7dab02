/*
 * Drives the math, logic and store nodes without a running pipeline: a settings snippet configures
 * a node, hand-made port values are run through it, and the answer, the refusal text or the
 * variable state is compared. Math and logic results are read as fields of the record on the first
 * output, while store results are read from the frame state that the node reaches through its
 * bound context. Messages are compared word for word, apart from one check on how a text begins,
 * so rewording one in a node means changing it here too.
 */
#include <gtest/gtest.h>

#include "node_test_support.hpp"
#include "nodes/decision/math_logic_node.hpp"
#include "nodes/decision/store_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// Looks up one named result inside the record on the first output. The reference points into
// `answer`, which therefore has to outlive it, and `std::get` throws if that output is not a
// record.
const Value& answer_field(const NodeAnswer& answer, std::string_view name) {
  const Record& record = std::get<Record>(answer.at(0).value.variant());
  for (const RecordField& f : record.fields) {
    if (f.name == name) return f.value;
  }
  // Static, so that the reference handed back for an unknown name still points at a live value
  // after the return.
  static const Value missing = absent_none("no such field");
  return missing;
}

// Length to the first power with the last flag set. Inputs and expected results are both built
// here, so dimension and flag agree on the two sides of a comparison.
Scalar mm(double v) {
  return Scalar{v, {.length = 1}, true};
}

TEST(MathLogic, Refusals) {
  // The refusal of an input name puts its own opening in front of the node id message, because
  // expressions reach both by writing the name. Only this shared tail is kept here.
  const std::string id_rule =
      "`2nd` cannot be a node id. An id is a letter or `_` followed by letters, digits or `_` — "
      "because expressions reference a node by writing its id, and anything else could not be "
      "written there. `seat_width` and `edge1` are ids; `seat width` and `2nd-edge` are not.";
  // The two `left` inputs read different sources, `a.b` and `c.d`, and are refused all the same:
  // it is the name that has to be unique. Outputs follow the same rule among themselves.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"in = [{ name = \"2nd\", from = \"a.b\" }]",
       "`2nd` cannot be the name of an input: " + id_rule},
      {"in = [{ name = \"left\", from = \"a.b\" }, { name = \"left\", from = \"c.d\" }]",
       "two inputs are both called `left`. The expressions read one of them by name, and there "
       "would be no way to say which (refusal 3)."},
      {"out = [{ name = \"gap\", expression = \"a.x\" }, { name = \"gap\", expression = \"b.x\" }]",
       "two outputs are both called `gap`. A downstream node wires one of them by name, and there "
       "would be no way to say which (refusal 3)."},
      {"outs = []", "parsing math params: unknown field `outs`, expected `in` or `out`"},
  };
  for (const auto& [text, message] : cases) {
    // A new node for each row, so that no row sees settings left by the one before.
    ComputeNode node(ComputeKind::math);
    EXPECT_EQ(configure_refusal(node, text), message) << text;
  }
  // `var` fits the letters-and-digits rule but is reserved, since `var.name` reads a variable.
  // `rfind` with position 0 gives 0 only when the message starts with this text, so the rest of it
  // is left open.
  ComputeNode var_named(ComputeKind::logic);
  EXPECT_EQ(
      configure_refusal(var_named, "in = [{ name = \"var\", from = \"a.b\" }]")
          .rfind("`var` cannot be the name of an input: `var` cannot be a node id: it is how a "
                 "variable is read.",
                 0),
      0u);
}

TEST(MathLogic, PortsDeclaredAndImplied) {
  ComputeNode node(ComputeKind::math);
  const NodePorts ports = node.configure(params(R"toml(
in = [{ name = "left", from = "edge_l.position.x" }]
out = [{ name = "gap", expression = "right.position.x - left" },
       { name = "twice", expression = "2 * (right.position.x - left)" }])toml"))
                              .value();
  // Two ports, not three: `left` resolves to the declared input, and `right.position.x`, which
  // both expressions read, becomes one implied port named after its whole path.
  ASSERT_EQ(ports.inputs.size(), 2u);
  EXPECT_EQ(ports.inputs[0].name, "left");
  EXPECT_EQ(ports.inputs[1].name, "right.position.x");
  EXPECT_FALSE(ports.inputs[1].required);
  // However many `out` rows there are, they travel as fields of the single record on `values`.
  ASSERT_EQ(ports.outputs.size(), 1u);
  EXPECT_EQ(ports.outputs[0].name, "values");
  const NodeAnswer answer =
      node.run(NodeInputs{{{"left", mm(2)}, {"right.position.x", mm(5.5)}}, {}}).value();
  // 5.5 - 2 = 3.5, and doubling it gives 7. Multiplying by the plain number 2 keeps the result a
  // length.
  EXPECT_EQ(answer_field(answer, "gap"), Value(mm(3.5)));
  EXPECT_EQ(answer_field(answer, "twice"), Value(mm(7)));

  // With no rows at all the node still configures and runs, and it answers an empty record, not an
  // empty list of outputs.
  ComputeNode empty(ComputeKind::logic);
  ASSERT_TRUE(empty.configure(params("")).ok());
  EXPECT_EQ(empty.run(NodeInputs{}).value()[0].value, Value(Record{}));
}

// Each expression becomes the only output, `x`, and its inputs are implied by what it reads.
// Absence passes through an expression with its reason and text intact, except under `is_absent`,
// which turns it into true. In a logic node a status counts as a yes or no (ok is true, skipped is
// false), but a verdict or a number has to be compared first. Math takes numbers, lets an array
// through even with a record in it, and refuses a bool.
TEST(MathLogic, Answers) {
  struct Case {
    ComputeKind kind;
    std::string expression;
    std::vector<NamedValue> inputs;
    std::optional<Value> want;  // none: the run fails with `message`
    std::string message;
  };
  const Value gone = absent_none("found nothing");
  const Case cases[] = {
      {ComputeKind::logic, "is_absent(left_area.value)", {{"left_area.value", gone}}, true, ""},
      {ComputeKind::logic,
       "left_ok.verdict == 'pass'",
       {{"left_ok.verdict", Absence{AbsentReason::did_not_run, std::string("not reached")}}},
       Value(Absence{AbsentReason::did_not_run, std::string("not reached")}),
       ""},
      {ComputeKind::logic, "a_ok.status", {{"a_ok.status", RunStatus::ok}}, true, ""},
      {ComputeKind::logic, "a_ok.status", {{"a_ok.status", RunStatus::skipped}}, false, ""},
      {ComputeKind::logic,
       "a_ok.verdict",
       {{"a_ok.verdict", Verdict::pass}},
       std::nullopt,
       "`x` worked out status, and a `logic` output has to be a decision: compare it against a "
       "word, as in `pitch_ok.verdict == 'pass'`, because a verdict does not coerce."},
      {ComputeKind::logic,
       "a.count",
       {{"a.count", std::int64_t{3}}},
       std::nullopt,
       "`x` worked out int, and a `logic` output has to be a decision: compare it against a "
       "limit, as in `area > 300`."},
      {ComputeKind::math,
       "a.x > b.x",
       {{"a.x", std::int64_t{3}}, {"b.x", std::int64_t{2}}},
       std::nullopt,
       "`x` worked out bool, and a Maths answer has to be a number. A yes or no, such as `a > b`, "
       "belongs in a logic node."},
      {ComputeKind::math,
       "a.list",
       {{"a.list", Array{{std::int64_t{1}, Record{}}}}},
       Value(Array{{std::int64_t{1}, Record{}}}),
       ""},
      {ComputeKind::math,
       "a.area + b.length",
       {{"a.area", Scalar{4, {.length = 2}, false}}, {"b.length", Scalar{1, {.length = 1}, false}}},
       std::nullopt,
       ""},
  };
  for (const Case& c : cases) {
    ComputeNode node(c.kind);
    // An assertion, because running a node whose settings were refused would say nothing about the
    // expression. It ends the whole test, so later rows are not tried.
    ASSERT_TRUE(
        node.configure(params("out = [{ name = \"x\", expression = \"" + c.expression + "\" }]"))
            .ok())
        << c.expression;
    Result<NodeAnswer> answer = node.run(NodeInputs{c.inputs, {}});
    // Picked out by its text because it fits neither outcome below: no expected value, yet the run
    // succeeds. An area (length 2) is added to a length (length 1). Changing the expression in the
    // table means changing it here as well.
    if (c.expression == "a.area + b.length") {
      // Quantities that cannot go together leave the answer absent, not the run failed.
      ASSERT_TRUE(answer.ok());
      EXPECT_TRUE(answer_field(*answer, "x").is_absent());
      continue;
    }
    if (c.want) {
      // Checked before the answer is dereferenced. The streamed error text is evaluated only when
      // the assertion fails, so asking a good result for its error does not happen.
      ASSERT_TRUE(answer.ok()) << c.expression << ": " << answer.error().text();
      EXPECT_EQ(answer_field(*answer, "x"), *c.want) << c.expression;
    } else {
      ASSERT_FALSE(answer.ok()) << c.expression;
      EXPECT_EQ(answer.error().text(), c.message);
    }
  }
}

// A store node bound to a context whose variables are declared the way the node expects them: once
// in the declarations, and once each in the types and values of the frame state. The three have to
// agree on name and kind. Integers start at 0, and the other kind is treated as a bool that starts
// at false.
struct StoreFixture {
  NodeContext context = NodeContext::create();
  StoreNode node;

  explicit StoreFixture(std::vector<std::pair<std::string, VariableKind>> variables) {
    for (const auto& [name, kind] : variables) {
      Value initial = kind == VariableKind::Int ? Value(std::int64_t{0}) : Value(false);
      context.variables.push_back(Variable{name, kind, initial, false});
      context.state->types[name] =
          kind == VariableKind::Int ? VariableType::Int : VariableType::Bool;
      context.state->values[name] = initial;
    }
    // Binding comes after the loop, so whatever the node takes from the context is already
    // complete. This is EXPECT because a fatal assertion cannot be used in a constructor.
    EXPECT_TRUE(node.bind(context).ok());
  }
  // Reads the state the node writes to, so a test sees the stored value and not what the run
  // answered.
  Value var(const std::string& name) const { return state_get_variable(*context.state, name); }
};

TEST(Store, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {"set = [{ variable = \"a\", expression = \"x.y\" }, { variable = \"a\", expression = "
       "\"1\" }]",
       "this node writes `var.a` twice. Which value the variable ends the frame holding would "
       "depend on the order of the rows, and a decision made by ordering is one nobody can see "
       "(refusal 3)."},
      {"set = [{ variable = \"count\", expression = \"x.y\" }]",
       "this node writes `var.count`, and it declares: a, b. A variable is declared with a "
       "`[[variable]]` block -- a name, a type, and the value it starts at."},
      {"in = [{ name = \"v\", from = \"a.b\" }, { name = \"v\", from = \"a.c\" }]",
       "two inputs are both called `v`. The sums read one of them by name, and there would be no "
       "way to say which (refusal 3)."},
      {"set = [{ variable = \"a\", expression = \"1\", note = \"x\" }]",
       "parsing store params: unknown field `note`, expected one of `variable`, `expression`, "
       "`when`\nin `set`"},
  };
  for (const auto& [text, message] : cases) {
    // The declaration order matters to the expected text: the refusal of `count` lists the known
    // variables as `a, b`.
    StoreFixture f({{"a", VariableKind::Int}, {"b", VariableKind::Int}});
    EXPECT_EQ(configure_refusal(f.node, text), message) << text;
  }
  // With nothing declared there is no list to print, so the middle of the message changes.
  StoreFixture none({});
  EXPECT_EQ(configure_refusal(none.node, "set = [{ variable = \"count\", expression = \"x.y\" }]"),
            "this node writes `var.count`, and this pipeline declares none. A variable is "
            "declared with a `[[variable]]` block -- a name, a type, and the value it starts at.");
}

// Swaps two variables in one run. With `var.b` = 2 and `var.a` = 1 on the ports, `a` becomes 2 and
// `b` becomes 1; had the second row seen the first row's write, `b` would be 2.
TEST(Store, RowsReadTheVariablesAsTheyWere) {
  StoreFixture f({{"a", VariableKind::Int}, {"b", VariableKind::Int}});
  const NodePorts ports =
      f.node
          .configure(params("set = [{ variable = \"a\", expression = \"var.b\" }, { variable = "
                            "\"b\", expression = \"var.a\" }]"))
          .value();
  ASSERT_EQ(ports.inputs.size(), 2u);
  // An implied variable port is required here, unlike the implied `right.position.x` of the math
  // node.
  EXPECT_TRUE(ports.inputs[0].required);
  ASSERT_TRUE(
      f.node.run(NodeInputs{{{"var.b", std::int64_t{2}}, {"var.a", std::int64_t{1}}}, {}}).ok());
  EXPECT_EQ(f.var("a"), Value(std::int64_t{2}));
  EXPECT_EQ(f.var("b"), Value(std::int64_t{1}));
  EXPECT_EQ(f.node.absent_because(), std::nullopt);
}

// Values for all rows have to be worked out and found to fit before one is stored. Both runs offer
// 5 for `a`, and `a` stays 0 because the `flag` row spoils each of them in a different way.
TEST(Store, AllOrNothing) {
  StoreFixture f({{"a", VariableKind::Int}, {"flag", VariableKind::Bool}});
  ASSERT_TRUE(f.node
                  .configure(params("set = [{ variable = \"a\", expression = \"m.x\" }, { "
                                    "variable = \"flag\", expression = \"m.y\" }]"))
                  .ok());
  // The second row has no answer: not even the first is written.
  ASSERT_TRUE(
      f.node.run(NodeInputs{{{"m.x", std::int64_t{5}}, {"m.y", absent_none("nothing found")}}, {}})
          .ok());
  EXPECT_EQ(f.var("a"), Value(std::int64_t{0}));
  EXPECT_EQ(f.node.absent_because(),
            "nothing was written: the sum for `var.flag` has no answer: nothing found");
  // The second value does not fit its variable: the run fails and the first is not written.
  Result<NodeAnswer> misfit =
      f.node.run(NodeInputs{{{"m.x", std::int64_t{5}}, {"m.y", std::int64_t{1}}}, {}});
  // An absent value lets the run succeed with a reason, but an integer for a bool variable is an
  // error: 1 is not read as true.
  ASSERT_FALSE(misfit.ok());
  EXPECT_EQ(misfit.error().text(),
            "writing `var.flag`: `var.flag` is a bool and this worked out int.");
  EXPECT_EQ(f.var("a"), Value(std::int64_t{0}));
  // The reason left by the previous run is cleared even though this run failed.
  EXPECT_EQ(f.node.absent_because(), std::nullopt);
}

TEST(Store, Guards) {
  const char* tablet = R"(
in = [{ name = "verdict", from = "size.verdict" }]
set = [{ variable = "small_in_a_row", expression = "var.small_in_a_row + 1", when = "verdict == 'fail'" }])";
  StoreFixture f({{"small_in_a_row", VariableKind::Int}});
  const NodePorts ports = f.node.configure(params(tablet)).value();
  ASSERT_EQ(ports.inputs.size(), 2u);
  EXPECT_EQ(ports.inputs[1].name, "var.small_in_a_row");
  // Feeds the stored count back in as the port value, since the expression reads the port. Without
  // this each run would start from the same number.
  auto run = [&](Value verdict) {
    return f.node.run(NodeInputs{
        {{"verdict", std::move(verdict)}, {"var.small_in_a_row", f.var("small_in_a_row")}}, {}});
  };
  // Two fails count 0 to 1 to 2, and the pass makes the guard false, which leaves 2 in place.
  ASSERT_TRUE(run(Verdict::fail).ok());
  ASSERT_TRUE(run(Verdict::fail).ok());
  ASSERT_TRUE(run(Verdict::pass).ok());
  EXPECT_EQ(f.var("small_in_a_row"), Value(std::int64_t{2}));
  // A guard that says no is a decision, so no reason for absence is reported.
  EXPECT_EQ(f.node.absent_because(), std::nullopt);
  // Here the guard has no answer at all. The count is kept as before, but the node now says why
  // nothing was written.
  ASSERT_TRUE(run(absent_none("size found nothing")).ok());
  EXPECT_EQ(f.var("small_in_a_row"), Value(std::int64_t{2}));
  EXPECT_EQ(f.node.absent_because(),
            "nothing was written: the `when` on `var.small_in_a_row` could not be decided: size "
            "found nothing");

  // A bare status works as a guard: skipped blocks the write and ok allows it. The expression is
  // the constant 1, so the stored value depends on the guard alone.
  StoreFixture g({{"a", VariableKind::Int}});
  ASSERT_TRUE(g.node
                  .configure(params(
                      "set = [{ variable = \"a\", expression = \"1\", when = \"s.status\" }]"))
                  .ok());
  ASSERT_TRUE(g.node.run(NodeInputs{{{"s.status", RunStatus::skipped}}, {}}).ok());
  EXPECT_EQ(g.var("a"), Value(std::int64_t{0}));
  ASSERT_TRUE(g.node.run(NodeInputs{{{"s.status", RunStatus::ok}}, {}}).ok());
  EXPECT_EQ(g.var("a"), Value(std::int64_t{1}));

  StoreFixture h({{"a", VariableKind::Int}});
  ASSERT_TRUE(
      h.node.configure(params("set = [{ variable = \"a\", expression = \"1\", when = \"s.n\" }]"))
          .ok());
  // A number is not taken as a yes or no, even when it is not zero, and the run fails.
  Result<NodeAnswer> number = h.node.run(NodeInputs{{{"s.n", std::int64_t{3}}}, {}});
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().text(),
            "the `when` on `var.a` worked out int, and a guard has to decide a yes or a no.");
}

}  // namespace
}  // namespace velmor::nodes
