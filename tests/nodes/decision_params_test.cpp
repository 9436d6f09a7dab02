/*
 * Checks how the decision nodes turn TOML settings into typed parameters, and pins the exact
 * wording of refusals. One path goes through `configured`, which builds a node by type name, hands
 * it settings and returns the error text, or an empty text on success. The other goes through
 * `read_ok`, which runs a params reader without a node so that the struct it fills can be
 * inspected. `item` supplies a bare TOML value where a whole table would not do. The closing tests
 * call `int_cases` and the judging helpers directly.
 */
#include "nodes/decision/decision_params.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "node_test_support.hpp"
#include "nodes/decision/judging.hpp"
#include "nodes/decision/math_logic_node.hpp"
#include "nodes/decision/status_node.hpp"
#include "nodes/decision/store_node.hpp"
#include "nodes/decision/switch_node.hpp"
#include "nodes/decision/verdict_node.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

// The value written after `x = ` in TOML.
toml::Value item(std::string_view text) {
  // A TOML document is a table at its top level, so a bare value is parsed as the right-hand side
  // of an assignment and then taken out as entry 0. With "[]" the document is `x = []` and the
  // result is the empty array. The text should hold one value only, since further keys would not
  // be returned.
  const toml::Value table = params("x = " + std::string(text));
  return table.as_table().value(0);
}

// For readings that are expected to succeed. A refusal is recorded as a failure, and a
// default-constructed result is returned so that the calling test carries on, which means later
// mismatches in the same test may only be consequences of the first. The type read must therefore
// be default constructible.
template <typename Fn>
toml::read_type_t<Fn> read_ok(const toml::Value& value, const Fn& reader) {
  auto result = toml::read_settings(value, reader);
  // The streamed text is evaluated only when the check fails, so `error()` is not called on a
  // successful result.
  EXPECT_TRUE(result.ok()) << result.error().root();
  return result.ok() ? std::move(result).value() : toml::read_type_t<Fn>{};
}

// A type that matches none of the five names falls through to the store node, so a misspelt type
// in a case table would be tested as a store.
std::unique_ptr<Node> node_of(std::string_view type) {
  if (type == "status") return new_status_node();
  if (type == "switch") return new_switch_node();
  if (type == "math") return new_math_node();
  if (type == "logic") return new_logic_node();
  if (type == "verdict") return new_verdict_node();
  auto store = new_store_node();
  NodeContext context = NodeContext::create();
  // Store rows name a variable to set, so the node is bound before it is configured, to a context
  // that declares the integer `a`. The store rows that are expected to configure set this `a`.
  context.variables.push_back(Variable{"a", VariableKind::Int, Value(std::int64_t{0}), false});
  EXPECT_TRUE(store->bind(context).ok());
  return store;
}

// What a node's configure reports for these settings, the empty text when it configures.
std::string configured(std::string_view type, const toml::Value& settings) {
  // A new node for each call keeps the settings of one case from reaching the next.
  std::unique_ptr<Node> node = node_of(type);
  Result<NodePorts> ports = node->configure(settings);
  return ports.ok() ? std::string() : ports.error().text();
}

// A message is built from a prefix with the node type, the cause and, when the fault lies under a
// key, a second line with the path to it. A missing `cases` in switch has no path line because the
// settings table itself lacks it, while a missing `name` in a status row adds "in `conditions`".
// The path carries no row number.
TEST(DecisionParams, ReadingFailuresAsConfigureReportsThem) {
  struct Case {
    std::string type;
    std::string settings;
    std::string message;  // empty: the node configures
  };
  // Two differences run through these rows. Unknown keys are passed over by status, switch and
  // verdict settings but refused by math, logic and store, and with `zeta` written before `alpha`
  // it is `alpha` that is named. A row may also be an array in field order: `["A", "a.ok"]` is a
  // full condition, one element is too short and three are too many. For a store row `["a",
  // "x.y"]` is enough, because the third field, `when`, may be left off.
  const Case cases[] = {
      // status: rows, their kinds and their keys.
      {"status", "conditions = [{ name = \"A\", expression = \"a.ok\", note = \"x\" }]", ""},
      {"status", "conditions = [{}]",
       "parsing status params: missing field `name`\nin `conditions`"},
      {"status", "conditions = [{ name = \"A\" }]",
       "parsing status params: missing field `expression`\nin `conditions`"},
      {"status", "[conditions]\nname = \"A\"",
       "parsing status params: invalid type: map, expected a sequence\nin `conditions`"},
      {"status", "conditions = [[\"A\"]]",
       "parsing status params: invalid length 1, expected struct ConditionSpec with 2 "
       "elements\nin `conditions`"},
      {"status", "conditions = [[\"A\", \"a.ok\", \"x\"]]",
       "parsing status params: invalid length 3, expected fewer elements in array\nin "
       "`conditions`"},
      {"status", "conditions = [[\"A\", \"a.ok\"]]", ""},
      {"status", "expression = 5",
       "parsing status params: invalid type: integer `5`, expected a string\nin `expression`"},
      {"status", "expression = \"cam.status\"\nzeta = 1\nalpha = {}", ""},
      // switch: both keys required, others passed over.
      {"switch", "value = \"plc.recipe\"", "parsing switch params: missing field `cases`"},
      {"switch", "cases = [1]", "parsing switch params: missing field `value`"},
      {"switch", "value = \"plc.recipe\"\ncases = [1]\nnote = [1, 2]", ""},
      {"switch", "value = \"plc.recipe\"\ncases = 1",
       "parsing switch params: invalid type: integer `1`, expected a sequence\nin `cases`"},
      {"switch", "value = 7\ncases = [1]",
       "parsing switch params: invalid type: integer `7`, expected a string\nin `value`"},
      // math and logic: one refusing record, its entries refusing too.
      {"logic", "outs = []", "parsing logic params: unknown field `outs`, expected `in` or `out`"},
      {"math", "zeta = 1\nalpha = 2",
       "parsing math params: unknown field `alpha`, expected `in` or `out`"},
      {"math", "in = [{ name = \"a\", from = \"b.c\", note = \"x\" }]",
       "parsing math params: unknown field `note`, expected `name` or `from`\nin `in`"},
      {"math", "in = [[\"a\"]]",
       "parsing math params: invalid length 1, expected struct In with 2 elements\nin `in`"},
      {"math", "out = [{ name = \"a\" }]",
       "parsing math params: missing field `expression`\nin `out`"},
      {"logic", "out = [{ name = \"a\", expression = \"b.ok\", yields = \"bool\" }]",
       "parsing logic params: unknown field `yields`, expected `name` or `expression`\nin `out`"},
      {"math", "out = [[\"a\"]]",
       "parsing math params: invalid length 1, expected struct Out with 2 elements\nin `out`"},
      {"math", "out = { name = \"a\", expression = \"b.x\" }",
       "parsing math params: invalid type: map, expected a sequence\nin `out`"},
      // store: rows of up to three keys.
      {"store", "sets = []", "parsing store params: unknown field `sets`, expected `in` or `set`"},
      {"store", "set = [{}]", "parsing store params: missing field `variable`\nin `set`"},
      {"store", "set = [{ variable = \"a\" }]",
       "parsing store params: missing field `expression`\nin `set`"},
      {"store", "set = [{ variable = \"a\", expression = \"x.y\", when = true }]",
       "parsing store params: invalid type: boolean `true`, expected a string\nin `set.when`"},
      {"store", "set = [[\"a\"]]",
       "parsing store params: invalid length 1, expected struct Set with 3 elements\nin `set`"},
      {"store", "set = [[\"a\", \"x.y\"]]", ""},
      {"store", "in = [{ name = \"v\", from = \"a.b\", to = \"c\" }]",
       "parsing store params: unknown field `to`, expected `name` or `from`\nin `in`"},
      // verdict: the mode, in both of its written forms.
      {"verdict", "mode = \"All_Pass\"",
       "parsing verdict params: unknown variant `All_Pass`, expected one of `all_pass`, "
       "`any_fail`, `expression`\nin `mode`"},
      {"verdict", "mode = { any_fail = {} }", ""},
      {"verdict", "mode = {}",
       "parsing verdict params: wanted exactly 1 element, found 0 elements\nin `mode`"},
      {"verdict", "mode = { any_fail = [1] }",
       "parsing verdict params: expected empty array\nin `mode`"},
      {"verdict", "mode = 2",
       "parsing verdict params: invalid type: unit variant, expected string only\nin `mode`"},
      {"verdict", "mode = \"any_fail\"\nnote = \"x\"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(configured(c.type, params(c.settings)), c.message) << c.type << ": " << c.settings;
  }
}

// The refusal names the struct that the reader wanted, which is `StoreParams` for store and
// `Params` for the other three. No path line follows, because the fault is in the settings as a
// whole.
TEST(DecisionParams, SettingsThatAreNotATable) {
  const std::pair<std::string, std::string> cases[] = {
      {"status", "parsing status params: invalid type: integer `5`, expected struct Params"},
      {"switch", "parsing switch params: invalid type: integer `5`, expected struct Params"},
      {"logic", "parsing logic params: invalid type: integer `5`, expected struct Params"},
      {"store", "parsing store params: invalid type: integer `5`, expected struct StoreParams"},
  };
  for (const auto& [type, message] : cases) {
    EXPECT_EQ(configured(type, toml::Value::integer(5)), message) << type;
  }
  // An array is accepted in place of the table, so this refusal is about length and not type: one
  // element is given where `value` and `cases` are both needed.
  EXPECT_EQ(configured("switch", item("[\"plc.recipe\"]")),
            "parsing switch params: invalid length 1, expected struct Params with 2 elements");
}

// Uses the readers directly because configure hands back only ports, which do not show what a
// missing key became. Reading is also more lenient than configuring: empty status settings are
// read here without error, though a status node refuses them for having nothing to report on.
TEST(DecisionParams, WhatLeftOutKeysBecome) {
  const StatusParams status = read_ok(params(""), status_params_reader());
  EXPECT_TRUE(status.conditions.empty());
  EXPECT_FALSE(status.expression.has_value());
  const StatusParams rows = read_ok(
      params("conditions = [{ name = \"A\", expression = \"a.ok\", note = \"x\" }]\nextra = 1"),
      status_params_reader());
  // ASSERT ends the test here when the row is missing, before the lines below index into the list.
  ASSERT_EQ(rows.conditions.size(), 1u);
  EXPECT_EQ(rows.conditions[0].name, "A");
  EXPECT_EQ(rows.conditions[0].expression, "a.ok");
  // Both values of the array form may be left off.
  EXPECT_TRUE(read_ok(item("[]"), status_params_reader()).conditions.empty());

  const MathLogicParams empty = read_ok(params(""), math_logic_params_reader());
  EXPECT_TRUE(empty.in.empty());
  EXPECT_TRUE(empty.out.empty());
  // Rows in array form fill the fields in order: `name` then `from` for `in`, and `name` then
  // `expression` for `out`.
  const MathLogicParams entries =
      read_ok(params("in = [[\"left\", \"edge.position.x\"]]\nout = [[\"gap\", \"left * 2\"]]"),
              math_logic_params_reader());
  ASSERT_EQ(entries.in.size(), 1u);
  EXPECT_EQ(entries.in[0].from, "edge.position.x");
  ASSERT_EQ(entries.out.size(), 1u);
  EXPECT_EQ(entries.out[0].expression, "left * 2");

  const StoreParams store =
      read_ok(params("set = [{ variable = \"a\", expression = \"1\" }, "
                     "{ variable = \"b\", expression = \"2\", when = \"c.ok\" }]"),
              store_params_reader());
  ASSERT_EQ(store.set.size(), 2u);
  EXPECT_FALSE(store.set[0].when.has_value());
  // An optional compares equal to a text only when it holds one, so this also proves that `when`
  // was given.
  EXPECT_EQ(store.set[1].when, "c.ok");
  EXPECT_TRUE(read_ok(item("[]"), store_params_reader()).in.empty());

  // Cases are kept as written, whatever their kind, in order.
  const SwitchParams sw =
      read_ok(params("value = \"v.x\"\ncases = [1, \"a\", 2.5, true, 1979-05-27, [1], {}]"),
              switch_params_reader());
  // The list mixes seven kinds of value and is still read without complaint. Refusing a mixture is
  // left to `int_cases`, which a later test covers.
  ASSERT_EQ(sw.cases.size(), 7u);
  EXPECT_TRUE(sw.cases[1].is_string());
  EXPECT_TRUE(sw.cases[4].is_datetime());
  EXPECT_TRUE(sw.cases[6].is_table());

  // A date-time given for a text is read as its text.
  EXPECT_EQ(read_ok(params("expression = 1979-05-27"), status_params_reader()).expression,
            "1979-05-27");
}

// A mode is written either as a word or as a table with that word as its one key and an empty
// value, so `{ expression = [] }` reads the same as `"expression"`.
TEST(DecisionParams, VerdictModes) {
  const std::pair<std::string, VerdictMode> cases[] = {
      {"\"all_pass\"", VerdictMode::all_pass},
      {"\"any_fail\"", VerdictMode::any_fail},
      {"{ expression = [] }", VerdictMode::expression},
  };
  for (const auto& [text, mode] : cases) {
    EXPECT_EQ(read_ok(item(text), read_verdict_mode), mode) << text;
  }
  // Ties the enumerator to its number as well as its word, so reordering the enumerators fails
  // here.
  EXPECT_EQ(static_cast<int>(VerdictMode::any_fail), 1);
  EXPECT_EQ(std::string(verdict_mode_word(VerdictMode::any_fail)), "any_fail");
}

// In these lists the first case is a number, and the refusal names the first later case that is
// not a whole number: `[3, true, "x"]` reports `true`, not "x". The kind counts and not the
// amount, so `4.0` is refused after `3`.
TEST(DecisionParams, IntCases) {
  const std::string mixed =
      "; they are all whole numbers or all texts, because a controller writes one or the other";
  const std::pair<std::string, std::string> refused[] = {
      {"[1, 2, \"x\"]", "`cases` starts with a number and then has \"x\"" + mixed},
      {"[3, 4.0]", "`cases` starts with a number and then has 4.0" + mixed},
      {"[3, true, \"x\"]", "`cases` starts with a number and then has true" + mixed},
      {"[3, 1979-05-27]", "`cases` starts with a number and then has 1979-05-27" + mixed},
  };
  for (const auto& [text, message] : refused) {
    const SwitchParams p =
        read_ok(params("value = \"v.x\"\ncases = " + text), switch_params_reader());
    Result<std::vector<std::int64_t>> numbers = int_cases(p.cases);
    // `error()` below needs a failed result, so a list that is wrongly accepted ends the test at
    // once and the remaining lists are not tried.
    ASSERT_FALSE(numbers.ok()) << text;
    EXPECT_EQ(numbers.error().text(), message);
  }
  const SwitchParams p =
      read_ok(params("value = \"v.x\"\ncases = [5, -3, 0, 5]"), switch_params_reader());
  // Order, sign and the repeated 5 all survive: the function converts the list and does not remove
  // duplicates.
  EXPECT_EQ(int_cases(p.cases).value(), (std::vector<std::int64_t>{5, -3, 0, 5}));
  EXPECT_TRUE(int_cases({}).value().empty());
}

TEST(JudgingHelpers, WhatTheNodeTestsLeaveOut) {
  // Lists the helpers hand back for the node to refuse, and single values kept as they are.
  const Value nested = Array{{true, Value(Array{{true}})}};
  // The second element of `nested` is itself a list, so there is no yes or no to reduce to and the
  // whole value comes back unchanged.
  EXPECT_EQ(judging::verdict_of_parts(nested), nested);
  EXPECT_EQ(judging::verdict_of_parts(false), Value(false));
  const Value first = absent_none("first");
  // With no false among the parts, the earliest absence is the answer. The `true` after the two
  // absences does not outweigh them.
  EXPECT_EQ(judging::verdict_of_parts(Array{{first, absent_none("second"), true}}), first);
  // Marking goes one level deep, so a `Verdict::none` inside an inner list stays as it was.
  EXPECT_EQ(judging::mark_unjudged_parts(Array{{Value(Array{{Verdict::none}})}}),
            Value(Array{{Value(Array{{Verdict::none}})}}));

  // The name is the text before the first dot, plus an index if the label ends in a complete one.
  // In `a.items[0].verdict[3]` the inner `[0]` is dropped and the last index kept, giving `a[3]`,
  // while the unclosed bracket in `clean.verdict[` adds nothing.
  EXPECT_EQ(judging::check_name("cam"), "cam");
  EXPECT_EQ(judging::check_name("clean.verdict["), "clean");
  EXPECT_EQ(judging::check_name("a.items[0].verdict[3]"), "a[3]");

  EXPECT_TRUE(judging::pair_texts({}).empty());
  EXPECT_EQ(judging::pair_texts({{"gap", "absent"}, {"seat", "reached no verdict"}}),
            (std::vector<std::string>{"gap absent", "seat reached no verdict"}));

  // Of the run statuses here only `ok` turns into true, and `absent` and `skipped` turn into
  // false. Values that are not statuses, here `false` and an absence, pass through in place.
  EXPECT_EQ(Value(judging::statuses_as_flags(
                {RunStatus::ok, RunStatus::absent, RunStatus::skipped, false, first})),
            Value(Array{{true, false, false, false, first}}));

  // Before any run there is no branch to report, and that is an empty optional, not a default
  // branch.
  SwitchNode not_run;
  EXPECT_EQ(not_run.taken_branch(), std::nullopt);
  // The trust port is known without configure having been called, so it cannot depend on the
  // settings.
  StatusNode unconfigured;
  EXPECT_EQ(unconfigured.traits().trust_port, "ok");
}

}  // namespace
}  // namespace velmor::nodes
