// Evaluation of literals, operators, steps and lists against a resolver of prepared answers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "eval_fixture.hpp"
#include "expr/eval.hpp"

namespace velmor {
namespace {

using namespace eval_fixture;

// Names outside the frame have not run.
TableResolver ops_frame() {
  TableResolver r;
  // Without this, `ghost.x` would end the evaluation with a resolver error, and the absence cases
  // could not use it.
  r.unknown = Value(Absence{AbsentReason::did_not_run, std::nullopt});
  r.names["n"] = rec({{"seven", std::int64_t{7}}, {"two", std::int64_t{2}}});
  // `position` has no scale in its units, so its `x` reads as pixels although the widths beside it
  // are in mm.
  r.names["edge"] = rec({{"width", mm(3.2)},
                         {"offset", mm(-0.5)},
                         {"strength", Scalar{50, Dimension{.intensity = 1}, false}},
                         {"position", PointValue{Point{1, 2}, Units{}}}});
  r.names["blobs"] = rec({{"count", std::int64_t{3}}});
  // A run status can stand as a boolean operand, `ok` as true and `skipped` as false. A verdict
  // cannot, which is why the frame holds both kinds.
  r.names["cam"] = rec({{"status", RunStatus::ok}, {"skipped", RunStatus::skipped}});
  // `absent` has a detail of its own, so a case with two absences can tell which one came through.
  r.names["a"] = rec({{"verdict", Verdict::pass},
                      {"xs", list({num(1), num(2), num(3)})},
                      {"blobs", list({rec({{"area", px(10)}}), rec({{"area", px(20)}})})},
                      {"number", num(4)},
                      {"empty", list({})},
                      {"absent", gone("not seen")}});
  // `ys` has one item more than `xs`, to give a pair of lists that cannot be matched.
  r.names["b"] = rec({{"verdict", Verdict::fail}, {"ys", list({num(1), num(2), num(3), num(4)})}});
  return r;
}

TEST(ExprEval, ArithmeticAndUnits) {
  // `3mm - edge.width` is expected as `3 - 3.2`, worked out in doubles, because that difference is
  // not exactly the double written -0.2.
  const Case cases[] = {
      {"1 + 2 * 3", num(7)},
      {"7 % 2", num(1)},
      {"-7 % 2", num(-1)},
      {"7 % -2", num(1)},
      {"1 / 0", gone("division by zero")},
      {"1 / -0", gone("division by zero")},
      {"5 % 0", gone("remainder by zero")},
      // Ints enter arithmetic as plain Scalars and never come out as Ints.
      {"n.seven + n.two", num(9)},
      {"n.seven / n.two", num(3.5)},
      {"3mm + 2px", gone("cannot use `+` on mm and px — different quantities")},
      {"3mm * 2px", gone("cannot use `*` on mm and px: one was measured in mm and the other in "
                         "px, so they come from cameras with different calibrations")},
      {"3mm * 2mm", mm2(6)},
      {"6mm / 2mm", num(3)},
      {"6mm / 2", mm(3)},
      {"3mm + 2mm", mm(5)},
      {"edge.width * 2", mm(6.4)},
      {"edge.width - 1", mm(2.2)},  // a bare number takes the width's unit
      {"3mm - edge.width", mm(3 - 3.2)},
      {"edge.strength + 1mm", gone("cannot use `+` on gl and mm — different quantities")},
      {"'a' + 1", gone("`+` needs numbers, got string and f32")},
      {"-'a'", gone("cannot negate string")},
      {"--5", num(5)},
      {"-n.seven", num(-7)},
  };
  run_cases(ops_frame(), cases);
}

// An operand that settles the answer wins from either side: `5 and false` is false and `5 or true`
// is true, although 5 is no boolean. Where nothing settles it, the detail names both types in
// written order. A verdict compares with its spelling, case included, but not with another
// verdict.
TEST(ExprEval, ComparisonsAndTruthTable) {
  const Case cases[] = {
      // Every row of the truth table for `and` and `or`, with `5` as an undecided operand.
      {"false and false", false},
      {"false or false", false},
      {"false and true", false},
      {"false or true", true},
      {"false and 5", false},
      {"false or 5", gone("`or` needs booleans, got bool and f32")},
      {"true and 5", gone("`and` needs booleans, got bool and f32")},
      {"true or 5", true},
      {"5 and false", false},
      {"5 and true", gone("`and` needs booleans, got f32 and bool")},
      {"5 or true", true},
      {"5 or 'x'", gone("`or` needs booleans, got f32 and string")},
      {"cam.status and true", true},
      {"not cam.status", false},
      {"cam.skipped or false", false},
      {"not cam.skipped", true},
      {"not 5", gone("`not` needs a boolean, got f32")},
      {"a.verdict == 'pass'", true},
      {"'pass' != a.verdict", false},
      {"a.verdict == 'Pass'", false},
      {"a.verdict == b.verdict", gone("cannot compare status with status")},
      {"a.verdict < 'pass'",
       gone("`<` needs numbers; these values can only be compared with `==` or `!=`")},
      {"a.verdict and true", gone("`and` needs booleans, got status and bool")},
      {"true == 1", gone("cannot compare bool with f32")},
      {"edge.width > 5", false},  // against 5 mm
      {"5 < edge.width", false},
      {"-5 < edge.width", true},
      {"edge.width > 3mm", true},
      {"edge.width > 5px", gone("cannot compare mm with px — different quantities")},
      {"blobs.count > 2.5", true},
      {"blobs.count == 3", true},
      {"n.seven + n.two == 9", true},
      {"edge.strength > 40", true},
      {"edge.position == edge.position", gone("cannot compare point with point")},
  };
  run_cases(ops_frame(), cases);
}

// The longest chain the parser takes evaluates without running out of stack, and in order.
TEST(ExprEval, LongestFlatChainEvaluates) {
  // The chain has 1023 operators and 1024 operands, all reading the same name.
  TableResolver r;
  r.names["a"] = num(1);
  std::string sum = "a";
  // Each third operator is a minus, which makes 341 minuses and 682 pluses.
  for (int i = 0; i < 1023; ++i) sum += i % 3 == 2 ? " - a" : " + a";
  auto parsed = expr_parse(sum);
  ASSERT_TRUE(parsed.ok()) << parsed.error().text();
  Result<Value> got = expression_eval(*parsed, r);
  ASSERT_TRUE(got.ok()) << got.error().text();
  // Grouped from the left the chain is 1 + 682 - 341 = 342. Grouped from the right it would be 2,
  // so the value also checks the order.
  EXPECT_EQ(*got, num(1 + 682 - 341));
}

TEST(ExprEval, NaNComparesUnequalToEverything) {
  TableResolver r;
  r.names["m"] = rec({{"nan", num(std::nan(""))}});
  // `<` and `>=` are both false here, so neither may be worked out as the negation of the other.
  // `!=` is the one comparison that NaN makes true.
  const Case cases[] = {
      {"m.nan == m.nan", false},
      {"m.nan != m.nan", true},
      {"m.nan < 1", false},
      {"m.nan >= 1", false},
  };
  run_cases(r, cases);
}

// An absent operand makes the result absent, even under `==`, where a plain false might be
// expected. The exceptions are `and` and `or` with an operand that decides alone: `false and none`
// is false, while `false or none` still hangs on the missing side.
TEST(ExprEval, AbsencePassesThroughOperators) {
  // The same value that `ops_frame` gives for an unknown name, so `ghost.x + 1` shows the reason
  // surviving both the member step and the addition.
  const Value did_not_run = Absence{AbsentReason::did_not_run, std::nullopt};
  const Case cases[] = {
      {"none", none()},
      {"none + 1", none()},
      {"none > 5", none()},
      {"edge.width == none", none()},
      {"true and none", none()},
      {"false and none", false},
      {"true or none", true},
      {"false or none", none()},
      {"none and true", none()},
      // The left absence comes first, and it keeps its own reason and detail.
      {"a.absent + none", gone("not seen")},
      {"none * a.absent", none()},
      {"ghost.x + 1", did_not_run},
      {"not a.absent", gone("not seen")},
      {"-a.absent", gone("not seen")},
      {"a.absent or true", true},
      {"a.absent and true", gone("not seen")},
  };
  run_cases(ops_frame(), cases);
}

// A single value pairs with all items of a list, and an absence does too: `none + a.xs` is a list
// of three absences. Failures inside a pairing stay in their own item. Lists of different length
// are the exception, giving one absence in place of a list.
TEST(ExprEval, ListsPairItemForItem) {
  const Case cases[] = {
      {"a.xs + b.ys", gone("`+` between a list of 3 and a list of 4: two lists go item for item, "
                           "and any other pairing is a guess")},
      {"a.xs > 1", list({false, true, true})},
      {"2 > a.xs", list({true, false, false})},
      {"-a.xs", list({num(-1), num(-2), num(-3)})},
      {"not (a.xs > 1)", list({true, false, false})},
      {"a.xs + a.xs", list({num(2), num(4), num(6)})},
      {"none + a.xs", list({none(), none(), none()})},
      {"a.empty * 2", list({})},
      {"a.blobs[].area > 15", list({false, true})},  // the bare 15 takes px item by item
      {"a.blobs[].area * 1mm",
       list({gone("cannot use `*` on px and mm: one was measured in mm and the other in px, so "
                  "they come from cameras with different calibrations"),
             gone("cannot use `*` on px and mm: one was measured in mm and the other in px, so "
                  "they come from cameras with different calibrations")})},
  };
  run_cases(ops_frame(), cases);
}

// Indexes count from 0. Any number with a whole value will do, so `2.0` and the Int 2 both read
// the third item, but -1 does not count back from the end. Steps on the wrong kind of value give
// absences with a detail, not errors.
TEST(ExprEval, StepsReadMembersItemsAndLists) {
  const Case cases[] = {
      {"a.xs[0]", num(1)},
      {"a.xs[2.0]", num(3)},
      {"a.xs[n.two]", num(3)},
      {"a.xs[5]", gone("index 5 is past the end of a 3-element array")},
      {"a.xs[-1]", gone("`-1` is not a valid index")},
      {"a.xs[1.5]", gone("`1.5` is not a valid index")},
      {"a.xs['x']", gone("an index must be a number")},
      {"a.xs[none]", none()},
      {"a.xs[a.absent]", gone("not seen")},
      {"a.number[0]", gone("indexed a value that is not an array")},
      {"a.blobs[].area", list({px(10), px(20)})},
      {"a.blobs[1].area", px(20)},
      {"a.absent[].area", gone("not seen")},
      {"a.number[].area", gone("`[]` reads each item of a list, and this is f32")},
      {"a.empty[].area", list({})},
      {"edge.position.x", px(1)},
      {"edge.position.z", gone("a point has `x` and `y`, not 'z'")},
      // A step after an absence keeps it, unless the index itself is absent.
      {"a.absent.x[0]", gone("not seen")},
  };
  run_cases(ops_frame(), cases);
}

TEST(ExprEval, ResolverErrorsEndTheEvaluation) {
  TableResolver r = ops_frame();
  // `lookup_name` tests `failing` before `unknown`, so `broken` is an error and not a value that
  // did not run. `lookup_member` declines the word as well, so both passes of `run_cases` meet the
  // same error.
  r.failing = "broken";
  // `true or broken.x` fails although its left side already decides the answer, because the right
  // side is evaluated too. In the second case the message is about `broken`, so the left error
  // ends things before `nosuch` is reported.
  const Case cases[] = {
      {"true or broken.x", Err{"cannot read 'broken'"}},
      {"broken.x > 1 and nosuch()", Err{"cannot read 'broken'"}},
      {"a.xs[broken.i]", Err{"cannot read 'broken'"}},
  };
  run_cases(r, cases);
}

// A resolver whose every lookup is counted, to show that both sides of `and`/`or` are evaluated
// and that the member shortcut is used when offered.
class CountingResolver : public ValueResolver {
 public:
  // Mutable because the overridden lookups are const and still have to count.
  mutable int names = 0;
  mutable int members = 0;
  // `lookup_member` hands out pointers to these two, so they are members that live as long as the
  // resolver; a local value would leave the pointer dangling.
  const Value yes = true;
  const Value no = false;
  Result<Value> lookup_name(std::string_view) const override {
    ++names;
    // Any word gives a record whose `ok` is true, so `slow.ok` can be read the long way, through
    // the record.
    return Value(rec({{"ok", true}}));
  }
  const Value* lookup_member(std::string_view word, std::string_view member) const override {
    // A null pointer means the shortcut is not offered, and the evaluator then falls back to
    // `lookup_name`.
    if (word != "fast") return nullptr;
    ++members;
    return member == "ok" ? &yes : &no;
  }
};

TEST(ExprEval, EvaluatesBothSidesAndUsesMemberShortcut) {
  CountingResolver r;
  auto parsed = expr_parse("slow.ok or slow.ok and fast.ok");
  ASSERT_TRUE(parsed.ok());
  Result<Value> got = expression_eval(*parsed, r);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, Value(true));
  // Both readings of `slow` are counted: the true on the left does not skip the right side, and
  // the first answer is not reused for the second. `fast` would make this 3 if it also went
  // through `lookup_name`.
  EXPECT_EQ(r.names, 2);
  EXPECT_EQ(r.members, 1);
}

// A literal beside a value is compared without being made a value of its own; every pairing must
// give what the same literal gives when it is read like any other operand: a bare number under two
// minuses, a length under two minuses, a text through a name.
TEST(ExprEval, LiteralsCompareAsTheirValuesDo) {
  TableResolver r = ops_frame();
  // The texts of the quoted literals, reached through a name so that they are read as ordinary
  // operands.
  r.names["lit"] = rec({{"pass", str("pass")}, {"abc", str("abc")}, {"ok", str("ok")}});
  r.names["s"] = rec({{"abc", str("abc")}, {"empty", str("")}});
  const char* operands[] = {
      "edge.width",   "a.blobs[1].area",
      "blobs.count",  "edge.strength",
      "a.verdict",    "b.verdict",
      "cam.status",   "a.absent",
      "a.xs",         "edge.position",
      "s.abc",        "s.empty",
      "ghost.x",      "none",
      "true",         "'pass'",
      "3mm",          "4",
      "a.number * 1", "(a.xs > 1)",
  };
  // Each literal, and the same literal read the general way.
  const std::pair<const char*, const char*> literals[] = {
      {"5", "--5"},           {"3", "--3"},         {"20", "--20"},
      {"3.2mm", "--3.2mm"},   {"3mm", "--3mm"},     {"20px", "--20px"},
      {"'pass'", "lit.pass"}, {"'abc'", "lit.abc"}, {"'ok'", "lit.ok"},
  };
  const char* ops[] = {"==", "!=", "<", "<=", ">", ">="};
  // 20 operands, 9 literals, 6 operators, 2 sides and 2 ways of reading members make 4320
  // comparisons. Both sides are needed because the literal may stand first or last.
  for (const bool members : {false, true}) {
    r.answer_members = members;
    for (const char* operand : operands) {
      for (const auto& [literal, general] : literals) {
        for (const char* op : ops) {
          for (const bool literal_left : {false, true}) {
            auto text = [&](const char* lit) {
              return literal_left ? fmt::format("{} {} {}", lit, op, operand)
                                  : fmt::format("{} {} {}", operand, op, lit);
            };
            const std::string folded = text(literal);
            const std::string plain = text(general);
            // The wanted result is computed and not written down, so this test shows that the two
            // forms agree; whether the shared answer is right is left to the tests with fixed
            // values.
            Result<Value> want = expression_eval(parse(plain), r);
            Result<Value> got = expression_eval(parse(folded), r);
            // Agreement on success comes first, since the lines after it read either both errors
            // or both values.
            ASSERT_EQ(got.ok(), want.ok()) << folded;
            if (!want.ok()) {
              EXPECT_EQ(got.error().text(), want.error().text()) << folded;
              continue;
            }
            EXPECT_EQ(*got, *want) << folded << " gave " << value_display(*got) << ", " << plain
                                   << " gave " << value_display(*want);
          }
        }
      }
    }
  }
}

TEST(ExprEval, BoundsTheListItemsOneEvaluationBuilds) {
  TableResolver r;
  // A list of exactly 1000000 items is allowed, and so are 998 copies of a 1000-item list. The
  // last case shows that the bound covers the whole evaluation: each list of 600000 would fit
  // alone, but the two together do not. Going over is an `Err` and not an absence, even though
  // `count` would return a single number.
  const Case cases[] = {
      {"count(repeat(1, 1000000))", std::int64_t{1000000}},
      {"count(repeat(repeat(1, 1000), 998))", std::int64_t{998}},
      {"count(repeat(repeat(1, 1000000), 1000000))",
       Err{"this expression builds more than 1000000 list items in one evaluation; it was "
           "stopped so that it cannot exhaust the memory of the line"}},
      {"count(repeat(1, 600000) + repeat(1, 600000))",
       Err{"this expression builds more than 1000000 list items in one evaluation; it was "
           "stopped so that it cannot exhaust the memory of the line"}},
  };
  run_cases(r, cases);
}

}  // namespace
}  // namespace velmor
