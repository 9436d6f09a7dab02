/*
 * Checks GenICam formulas from text to result. `evaluate` parses the text and runs the tree in
 * double or 64-bit integer arithmetic, fetching names through a resolver that counts its lookups;
 * `float_of` and `int_of` fix the mode. The tests compare both modes on the same text, pin the
 * integer edges and the exact error texts, and use the lookup count to show that skipped operands
 * were not evaluated. Nesting is tested on both sides of its limit, and a long flat chain on a
 * small stack.
 */
#include "genapi/formula.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "small_stack.hpp"

namespace velmor::genapi {
namespace {

struct Names {
  std::map<std::string, double> values;
  // Mutable because `evaluate` takes the names by const reference and still has to count. The
  // increment comes before the search, so a lookup that fails is counted too.
  mutable int asked = 0;
};

// Parses and evaluates a formula in the mode of T, with the names' values from `names`.
template <typename T>
Result<T> evaluate(std::string_view text, const Names& names) {
  // A parse failure returns here, so parse errors and evaluation errors reach the tests through
  // the same Result.
  VELMOR_TRY_ASSIGN(const FormulaExpr expr, genapi_formula(text));
  auto resolve = [&](const std::string& name) -> Result<T> {
    ++names.asked;
    auto it = names.values.find(name);
    if (it == names.values.end()) return Error("no " + name);
    // In integer mode the cast drops the fraction, so a value of 2.7 would enter the formula as 2.
    return static_cast<T>(it->second);
  };
  if constexpr (std::is_same_v<T, double>) {
    return eval_formula_float(expr, resolve);
  } else {
    return eval_formula_int(expr, resolve);
  }
}

Result<double> float_of(std::string_view text, const Names& names = {}) {
  return evaluate<double>(text, names);
}
Result<std::int64_t> int_of(std::string_view text, const Names& names = {}) {
  return evaluate<std::int64_t>(text, names);
}

struct Case {
  const char* text;
  double as_float;
  std::int64_t as_int;
};

TEST(Formula, EvaluatesInBothModes) {
  // Where the columns differ, integer mode works on truncated literals: in `2.5E-3 * 1000` the
  // first becomes 0, so the product is 0, and ROUND(2.5) sees 2. Unary minus binds tighter than
  // `**`, so `-2 ** 2` is 4, while `**` groups from the right, giving 2 ** 9 = 512. `5 >= 5 & 6 |
  // 8 ^ 1` groups as ((5 >= 5) & 6) | (8 ^ 1), which is 0 | 9 = 9.
  const Case cases[] = {
      {"(2 + 3) * 4", 20, 20},
      {"2 + 3 * 4", 14, 14},
      {"2 ** 3 ** 2", 512, 512},
      {"-2 ** 2", 4, 4},
      {"2 ** -1", 0.5, 0},
      {"10 - 3 - 2", 5, 5},
      {"1 ? 2 : 0 ? 3 : 4", 2, 2},
      {"0 ? 2 : 0 ? 3 : 4", 4, 4},
      {"7 / 2", 3.5, 3},
      {"-7 % 2", -1, -1},
      {"1 << 64", 0, 0},
      {"1 << 63 >> 63", 1, 1},
      {"0x10 + 0XfF", 271, 271},
      {"0xFFFFFFFFFFFFFFFF", -1, -1},
      {"PI", 3.141592653589793, 3},
      {"E", 2.718281828459045, 2},
      {"round(2.25, 1)", 2.3, 2},
      {"ROUND(2.5)", 3, 2},
      {"ROUND(-2.5)", -3, -2},
      {"1e3", 1000, 1000},
      {".5 + 1.", 1.5, 1},
      {"2.5E-3 * 1000", 2.5, 0},
      {"3 = 3 && 2 <> 3 || 0", 1, 1},
      {"5 >= 5 & 6 | 8 ^ 1", 9, 9},
      {"!0 + ~0", 0, 0},
      {"ABS(-3) + SGN(-0.0) + NEG(2)", 1, 1},
      {"SQRT(16) + TRUNC(-2.7) + FLOOR(-2.5) + CEIL(2.1)", 2, 2},
      {"my.value_2 * 2", 6, 6},
  };
  Names names{{{"my.value_2", 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<double> f = float_of(c.text, names);
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_DOUBLE_EQ(*f, c.as_float);
    const Result<std::int64_t> i = int_of(c.text, names);
    ASSERT_TRUE(i.ok()) << i.error().text();
    EXPECT_EQ(*i, c.as_int);
  }
}

TEST(Formula, IntegerEdgesWrapAndSaturate) {
  // The right shift fills with zeros: as an unsigned pattern -8 is 2^64 - 8, and half of that is
  // 2^63 - 4.
  EXPECT_EQ(*int_of("-8 >> 1"), 9223372036854775804);
  EXPECT_DOUBLE_EQ(*float_of("-8 >> 1"), 9223372036854775804.0);
  EXPECT_EQ(*int_of("9223372036854775807 + 1"), std::numeric_limits<std::int64_t>::min());
  // +2^63 does not exist in int64, so both the negation and ABS wrap back to the minimum.
  EXPECT_EQ(*int_of("-(0x8000000000000000)"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(*int_of("ABS(0x8000000000000000)"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(*int_of("1e30"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(*int_of("2 ** 100"), std::numeric_limits<std::int64_t>::max());
  // The power saturates to the maximum first, so the difference is the minimum plus one and does
  // not wrap.
  EXPECT_EQ(*int_of("0 - 2 ** 100"), -std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(*int_of("1 << 0x100000001"), 2);  // only the count's low 32 bits count
  // The low 32 bits of -1 are 0xFFFFFFFF, a count past the 64-bit width, so nothing of the operand
  // remains.
  EXPECT_EQ(*int_of("1 << -1"), 0);
  EXPECT_EQ(*int_of("-1 >> 0x7FFFFFFFFFFFFFFF"), 0);
  EXPECT_EQ(*float_of("1 << 1e300"), 0);
  // Float mode shifts integers as well: 1e300 saturates to 2^63 - 1, and one shift leaves 2^62 -
  // 1.
  EXPECT_EQ(*float_of("1e300 >> 1"), 4611686018427387903.0);
  EXPECT_DOUBLE_EQ(*float_of("~1e300"),
                   static_cast<double>(~std::numeric_limits<std::int64_t>::max()));
  // A power with no real value is NaN and still a success, unlike SQRT(-1), which is an error.
  EXPECT_TRUE(std::isnan(*float_of("(0 - 8) ** 0.5")));
  EXPECT_TRUE(std::isinf(*float_of("EXP(1000)")));
  EXPECT_TRUE(std::isinf(*float_of("1.5e400")));  // beyond a double reads as infinite
  EXPECT_EQ(*int_of("1.5e400"), std::numeric_limits<std::int64_t>::max());
}

TEST(Formula, Failures) {
  // `1e` is read as 1 with a leftover name, but `1e+` as one malformed number. The language has no
  // `!=`: after a complete value the `!` is left over, while after `+` it starts a negation that
  // then meets `=`. A plain decimal beyond int64 is refused, although 1e30 is accepted. Function
  // names are reported in upper case.
  const std::pair<const char*, const char*> cases[] = {
      {"1 / 0", "the formula divides by zero"},
      {"5 % 0", "the formula divides by zero"},
      {"1 / -0.0", "the formula divides by zero"},
      {"0x", "`0x` is not a number"},
      {"0x1FFFFFFFFFFFFFFFF", "`0x1FFFFFFFFFFFFFFFF` is not a number"},
      {"12345678901234567890", "`12345678901234567890` is not a number"},
      {"1.2.3", "`1.2.3` is not a number"},
      {"1e+", "`1e+` is not a number"},
      {"SQRT(-1)", "the formula's SQRT has no value at [-1.0]"},
      {"LN(2 - 4, 1)",
       "the formula calls LN with 2 argument(s), which is not one of GenICam's functions (ABS SGN "
       "NEG SQRT EXP LN LG SIN COS TAN ASIN ACOS ATAN TRUNC FLOOR CEIL ROUND)"},
      {"max(1, 2)",
       "the formula calls MAX with 2 argument(s), which is not one of GenICam's functions (ABS SGN "
       "NEG SQRT EXP LN LG SIN COS TAN ASIN ACOS ATAN TRUNC FLOOR CEIL ROUND)"},
      {"", "the formula ends where a value belongs"},
      {"1 +", "the formula ends where a value belongs"},
      {"(1 + 2", "the formula is missing a `)`"},
      {"ABS(1 2)", "the formula is missing a `)`"},
      {"1 ? 2", "the formula is missing a `:`"},
      {"1 2", "the formula `1 2` has something after its end"},
      {"1e", "the formula `1e` has something after its end"},
      {"* 2", "the formula has `*` where a value belongs"},
      {"1 != 2", "the formula `1 != 2` has something after its end"},
      {"1 + != 2", "the formula has `=` where a value belongs"},
      {"a $ b", "`$` is not part of GenICam's formula language"},
      {"X + 1", "no X"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    const Result<double> f = float_of(text);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().text(), message);
  }
  // The quotient would be 2^63, which int64 cannot hold, and this division is undefined in C++;
  // the evaluator answers with the same error as for a zero divisor.
  EXPECT_EQ(int_of("0x8000000000000000 / -1").error().text(), "the formula divides by zero");
  EXPECT_EQ(int_of("SQRT(0 - 1)").error().text(), "the formula's SQRT has no value at [-1.0]");
}

TEST(Formula, ConstantsYieldToTheResolverAndShortCircuitsAskNothing) {
  Names names{{{"PI", 5}}};
  EXPECT_EQ(*float_of("PI", names), 5);
  EXPECT_EQ(*int_of("PI", names), 5);
  // The two PI lookups above were counted, so the count restarts before the short circuits.
  names.asked = 0;
  // `X` has no value in `names`, so evaluating the skipped operand would fail the formula as well
  // as raise the count.
  EXPECT_EQ(*float_of("1 || X", names), 1);
  EXPECT_EQ(*float_of("0 && X", names), 0);
  EXPECT_EQ(*int_of("1 ? 4 : X", names), 4);
  EXPECT_EQ(names.asked, 0);
  // Nonzero counts as true even when negative, and the result is 1, not the operand -1.
  EXPECT_EQ(*float_of("(0 - 1) || 0", names), 1);
}

TEST(Formula, NestingIsBoundedButChainsAreNot) {
  const std::string deep = std::string(10000, '(') + "1" + std::string(10000, ')');
  EXPECT_EQ(genapi_formula(deep).error().text(), "the formula nests deeper than 256 levels");
  EXPECT_EQ(genapi_formula(std::string(10000, '-') + "1").error().text(),
            "the formula nests deeper than 256 levels");
  std::string powers = "1";
  // `**` groups from the right, so each further power nests one level deeper, and 300 of them pass
  // the limit without any parenthesis.
  for (int i = 0; i < 300; ++i) powers += " ** 1";
  EXPECT_EQ(genapi_formula(powers).error().text(), "the formula nests deeper than 256 levels");
  // Exactly 256 levels still parse, which fixes the limit as inclusive.
  const std::string fits = std::string(256, '(') + "7" + std::string(256, ')');
  EXPECT_EQ(*float_of(fits), 7);

  // A flat chain is as deep a tree as it is long; evaluating it must not recurse on that.
  std::string chain = "0";
  // 20000 operators on a stack of 256 * 1024 bytes leave about 13 bytes each, too little for a
  // call per operator.
  for (int i = 0; i < 20000; ++i) chain += "+1";
  run_on_small_stack(256 * 1024, [&] {
    EXPECT_EQ(*float_of(chain), 20000);
    EXPECT_EQ(*int_of(chain), 20000);
  });
}

}  // namespace
}  // namespace velmor::genapi
