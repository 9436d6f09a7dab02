/*
 * Checks three passes over a parsed expression that work from types alone: inferring its type,
 * reporting a comparison that cannot be decided, and either refusing the expression or listing
 * findings about it. Nothing is evaluated; each test parses a text and hands the tree over with a
 * lookup built from a table of dotted names. A name missing from that table has an unknown type,
 * and the lint and the check raise no complaint about it. Messages are compared whole, so a change
 * of wording has to be made here too.
 */
#include "expr/expr_check.hpp"

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>

#include "eval_fixture.hpp"

namespace velmor {
namespace {

using eval_fixture::parse;

const ValueType kBool = ValueType::of(ValueTypeKind::Bool);
const ValueType kInt = ValueType::of(ValueTypeKind::Int);
const ValueType kString = ValueType::of(ValueTypeKind::String);
const ValueType kStatus = ValueType::of(ValueTypeKind::Status);
const ValueType kPoint = ValueType::of(ValueTypeKind::Point);
// The dimension does not say whether the length is in pixels or millimetres; `3mm` and `3px` both
// infer as `f32<px>`.
const ValueType kLength = ValueType::f32(Dimension{.length = 1});

// Types by dotted reference ("a.verdict"; "blobs" alone for the node itself).
TypeLookup lookup_of(std::map<std::string, ValueType> types) {
  // The table is moved into the lambda, so the returned lookup owns it and outlives the argument
  // it was built from.
  return [types = std::move(types)](std::string_view head, std::span<const std::string> fields) {
    std::string key(head);
    // Head `edge` with the field `width` makes the key `edge.width`; with no fields the key is the
    // head alone, which is how a bare `blobs` is found.
    for (const std::string& field : fields) key += "." + field;
    auto it = types.find(key);
    return it == types.end() ? std::nullopt : std::optional<ValueType>(it->second);
  };
}

// An empty type means that nothing was inferred, not that the expression is wrong: `-3` and `a.n +
// a.n` have none, although their operands do. A `[]` step drops the item type and leaves
// `array<any>`.
TEST(ExpressionType, InfersFromTheTreeAndTheLookup) {
  const TypeLookup lookup = lookup_of(
      {{"blobs.areas", ValueType::array(ValueType::f32())}, {"blobs.count", kInt}, {"a.n", kInt}});
  const TypeLookup knows_nothing = lookup_of({});
  struct Case {
    const char* text;
    std::optional<std::string> type;  // its written name
    // False swaps in the lookup that knows no names. Then `blobs.count > 5` is still taken for a
    // bool, but `blobs.areas[] > 5` has no type, where the full lookup gives `array<bool>`.
    bool known = true;
  };
  const Case cases[] = {
      {"3", "f32"},
      {"3mm", "f32<px>"},
      {"3px", "f32<px>"},
      {"'abc'", "string"},
      {"not x", "bool"},
      {"-3", std::nullopt},
      {"none", std::nullopt},
      {"a.n + a.n", std::nullopt},
      {"count(blobs.areas[])", std::nullopt},
      {"any(blobs.ok[])", "bool"},
      {"max(1, 2)", std::nullopt},
      {"blobs.areas", "array<f32>"},
      {"blobs.areas[]", "array<any>"},
      {"blobs.areas[].x", "array<any>"},
      {"blobs.areas[0]", std::nullopt},
      {"blobs.count[]", std::nullopt},
      {"blobs.areas > 5", "array<bool>"},
      {"blobs.areas[] > 5", "array<bool>"},
      {"x == none", "bool"},
      {"blobs.areas[] > 5", std::nullopt, false},
      {"blobs.count > 5", "bool", false},
  };
  for (const Case& c : cases) {
    auto type = expression_type(parse(c.text), c.known ? lookup : knows_nothing);
    // Presence is compared before the name, so a type that was inferred where none is wanted fails
    // as well.
    ASSERT_EQ(type.has_value(), c.type.has_value()) << c.text;
    if (type) {
      EXPECT_EQ(value_type_name(*type), *c.type) << c.text;
    }
  }
}

TEST(ExpressionLint, FindsComparisonsThatCanNeverBeDecided) {
  const TypeLookup lookup = lookup_of({{"a.verdict", kStatus},
                                       {"b.verdict", kStatus},
                                       {"a.found", kBool},
                                       {"a.name", kString},
                                       {"a.origin", kPoint},
                                       {"b.origin", kPoint},
                                       {"a.count", kInt},
                                       {"b.width", kLength},
                                       {"a.all", ValueType::array(kStatus)},
                                       {"a.rec", ValueType::record()}});
  // `text` is the whole expression even when the comparison at fault sits inside it: for
  // `count(a.verdict == 1) > 0` the message quotes all of it but names the types of the inner
  // comparison.
  auto message = [](const char* text, const char* left, const char* right, const char* hint) {
    return fmt::format(
        "`{}` compares {} with {}, which can never be compared, so this line produces nothing on "
        "every frame rather than deciding. {}",
        text, left, right, hint);
  };
  // Also given when the status is the item type of a list, as with `a.all`.
  const char* kStatusHint =
      "A status is compared against its spelling: write `<node>.verdict == 'pass'`.";
  const char* kBoolHint =
      "A boolean is used directly: write `x` or `not x` rather than comparing it.";
  const char* kOrderHint =
      "`<`, `>`, `<=` and `>=` need numbers; `==` and `!=` are what the other kinds take.";
  // What remains when no status or boolean is involved and the operator is not an ordering one,
  // such as two points under `==`.
  const char* kGenericHint =
      "Compare two values of the same kind, or read a member of each that is a number.";
  struct Case {
    const char* text;
    std::optional<std::string> finding;
  };
  // An Int against a length passes, and so does a record against a number. With two faulty
  // comparisons in one expression the left one is reported, so the last but one case names bool
  // and f32 and not the two strings.
  const Case cases[] = {
      {"a.verdict == b.verdict",
       message("a.verdict == b.verdict", "status", "status", kStatusHint)},
      {"a.verdict == 'pass'", std::nullopt},
      {"a.found == 1", message("a.found == 1", "bool", "f32", kBoolHint)},
      {"a.name < 'x'", message("a.name < 'x'", "string", "string", kOrderHint)},
      {"a.origin == b.origin", message("a.origin == b.origin", "point", "point", kGenericHint)},
      {"a.count == b.width", std::nullopt},
      {"a.rec == 1", std::nullopt},
      {"a.all == b.verdict", message("a.all == b.verdict", "array<status>", "status", kStatusHint)},
      {"count(a.verdict == 1) > 0",
       message("count(a.verdict == 1) > 0", "status", "f32", kStatusHint)},
      {"(a.found == 1) == (a.name < 'x')",  // the outer comparison of two bools is fine
       message("(a.found == 1) == (a.name < 'x')", "bool", "f32", kBoolHint)},
      {"unknown.x == 1", std::nullopt},
  };
  for (const Case& c : cases) {
    Status lint = expression_lint_error(parse(c.text), lookup);
    ASSERT_EQ(lint.ok(), !c.finding.has_value()) << c.text;
    if (!lint.ok()) {
      EXPECT_EQ(lint.error().text(), *c.finding);
    }
  }
}

// The refusal is for a measured length against a written number, on either side and with a minus
// sign too. Two measured lengths may be compared, and a count may be compared with a number
// because it is no length.
TEST(ExpressionCheck, RefusesWrittenLimitsAndBareNodesAndFindsBooleanComparisons) {
  const TypeLookup lookup = lookup_of({{"edge.width", kLength},
                                       {"other.width", kLength},
                                       {"edge.count", kInt},
                                       {"edge.pts", ValueType::array(kPoint)},
                                       {"a.found", kBool},
                                       {"blobs", ValueType::record()}});
  // `unitless` adds the clause about reinterpretation, which fits a bare number: 5 beside a length
  // takes that length's unit, while `5mm` keeps its own.
  auto limit = [](const char* text, bool unitless) {
    return fmt::format(
        "`{}` compares a measured length against a number written in the expression. That is a "
        "tolerance limit, and written here it is invisible to the tolerance report, has no "
        "`margin`, and cannot be bounded by operator authority{}. Use a `tolerance` node; it is "
        "one node. Comparing two measured values to each other is fine; there is no limit hiding "
        "in that.",
        text,
        unitless ? ", and would be silently reinterpreted from pixels to millimetres the moment a "
                   "calibration is attached"
                 : "");
  };
  using Findings = std::vector<ExpressionFinding>;
  struct Case {
    const char* text;
    // An empty `Findings` means accepted with nothing to say, which is not the same as a refusal.
    std::variant<Findings, std::string> want;  // findings, or the refusal
  };
  // A finding carries the replacement to write, with `not` added where the comparison turns the
  // value round. `true == false` yields two, since each side can be taken as the literal: dropping
  // `false` leaves `not true`, and dropping `true` leaves `false`.
  const Case cases[] = {
      {"edge.width > 5", limit("edge.width > 5", true)},
      {"edge.width > 5mm", limit("edge.width > 5mm", false)},
      {"-5mm < edge.width", limit("-5mm < edge.width", false)},
      {"edge.pts[].x > 2", limit("edge.pts[].x > 2", true)},  // through the list and the point
      {"edge.width > other.width", Findings{}},
      {"edge.count > 5", Findings{}},
      {"a.found == true",
       Findings{{"comparing a boolean to `true` — write it directly", "a.found"}}},
      {"a.found != true",
       Findings{{"comparing a boolean to `true` — write it directly", "not a.found"}}},
      {"true == false", Findings{{"comparing a boolean to `false` — write it directly", "not true"},
                                 {"comparing a boolean to `true` — write it directly", "false"}}},
      {"blobs",
       std::string("`blobs` names a node, not a value. Write `blobs.<port>`: every reference "
                   "names its port, because one that does not silently changes meaning when the "
                   "node's wiring changes, and `velmor rename` cannot follow it.")},
      {"stranger", Findings{}},
      // After a refusal no later finding is added.
      {"a.found == true and edge.width > 5 and a.found == false",
       limit("a.found == true and edge.width > 5 and a.found == false", true)},
  };
  for (const Case& c : cases) {
    auto got = expression_check_findings(parse(c.text), lookup);
    if (const auto* refusal = std::get_if<std::string>(&c.want)) {
      ASSERT_FALSE(got.ok()) << c.text;
      // A refused expression returns the message alone, so a finding made before the refusal is
      // not handed back either.
      EXPECT_EQ(got.error().text(), *refusal);
    } else {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().text();
      // The lists are compared in order, so the two findings of `true == false` must come in the
      // order written above.
      EXPECT_EQ(*got, std::get<Findings>(c.want)) << c.text;
    }
  }
}

}  // namespace
}  // namespace velmor
