/*
 * Tests the node that judges a number against `min`, `max` and optional warning lines, and answers
 * with a verdict, the value, a deviation and a margin. `tolerance_refusal` exercises configure
 * alone, while the run tests configure a node and feed it one reading built by `measured`, usually
 * around a `plain` number. The cases separate a bad number, which fails, from one in the wrong
 * unit, which gets no judgement, and from a text, which is an error.
 */
#include "nodes/decision/tolerance_node.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "node_test_support.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

std::string tolerance_refusal(std::string_view text) {
  ToleranceNode node;
  Result<NodePorts> ports = node.configure(params(text));
  return ports.ok() ? std::string() : ports.error().text();
}

// The reading has to be called `value`, the input name that the node's own error text quotes.
NodeInputs measured(Value v) {
  return NodeInputs{{NamedValue{"value", std::move(v)}}, {}};
}

// A number with no unit fields set. Tests about units fill them in instead, as in `{.length = 1}`
// for a length in px.
Scalar plain(double v) {
  return Scalar{v, {}, false};
}

// `std::get` throws when the output is an absence, so call this only where a number is expected.
double scalar_value(const Value& v) {
  return std::get<Scalar>(v.variant()).value;
}

TEST(Tolerance, Refusals) {
  // Limits are refused when they cross: `warn_min = 12` under `max = 10` leaves no passing value,
  // while `warn_min = 3` passes from 3 to 10. The row with `min = nan` matters because NaN
  // compares false with everything, so a plain `min > max` test would let it through.
  const std::pair<std::string, std::string> cases[] = {
      {"min = 10\nmax = 20", ""},
      {"max = 10\nwarn_min = 3", ""},  // a warning line without the limit on its side
      {"warn_min = 3\nwarn_max = 8",
       "a tolerance with neither `min` nor `max` checks nothing, and a check that cannot fail is "
       "worse than no check -- it reports `pass` forever. Give it at least one limit."},
      {"min = 1\nunits = \"inch\"",
       "'inch' is not a unit this engine writes. Accepted: px, mm, px2, mm2, deg, gl, ms, count, "
       "ratio. The field is generated from the source's calibration state: if it is wrong, the "
       "calibration is what to change, not this line."},
      {"min = 10\nwarn_min = 9",
       "warn_min (9) is below min (10). The warning band sits *inside* the spec limits -- it "
       "is "
       "the band where a part still ships but the process is drifting. Outside `min` the part "
       "fails, so a warning there could never be reached."},
      {"max = 10\nwarn_max = 10.5",
       "warn_max (10.5) is above max (10). The warning band sits *inside* the spec limits; "
       "outside `max` the part fails."},
      {"min = 20\nmax = 10", "min (20) is above max (10), so nothing can pass this tolerance."},
      {"max = 10\nwarn_min = 12",
       "the warning lines cross: a part passes from 12 up to 10, which is nothing, so every part "
       "in spec would warn. `warn_min` is the lower line and `warn_max` the upper one, each inside "
       "its own limit."},
      {"min = nan\nmax = 5", "min (NaN) is above max (5), so nothing can pass this tolerance."},
      {"min = \"1\"",
       "parsing tolerance params: invalid type: string \"1\", expected f64\nin `min`"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(tolerance_refusal(text), message) << text;
}

TEST(Tolerance, VerdictDeviationAndMargin) {
  struct Case {
    std::string settings;
    double v;
    Verdict verdict;
    double deviation;
    std::optional<double> margin;  // none: absent
  };
  // Limits are inclusive: 10 and 20 pass a 10 to 20 tolerance, and a value exactly on `warn_min`
  // passes without a warning. Deviation is the distance past the nearest limit, negative inside,
  // and margin is that distance with its sign turned, divided by half the band. For 10 to 20 the
  // half band is 5, so 15 gives -5 and 1, 9 gives 1 and -0.2, and 10.5 gives -0.5 and 0.1.
  const Case cases[] = {
      {"min = 10\nmax = 20", 10, Verdict::pass, 0, 0},
      {"min = 10\nmax = 20", 20, Verdict::pass, 0, 0},
      {"min = 10\nmax = 20", 15, Verdict::pass, -5, 1},
      {"min = 10\nmax = 20", 9, Verdict::fail, 1, -0.2},
      {"min = 10\nwarn_min = 11\nmax = 20", 11, Verdict::pass, -1, 0.2},
      {"min = 10\nwarn_min = 11\nmax = 20", 10.5, Verdict::warn, -0.5, 0.1},
      {"min = 10\nwarn_min = 11\nmax = 20", 10, Verdict::warn, 0, 0},
      {"min = 10\nwarn_min = 11\nmax = 20", 9.99, Verdict::fail, 10 - 9.99, -0.002},
      {"min = 0\nwarn_max = 8\nmax = 10", 9, Verdict::warn, -1, 0.2},
      {"min = 0\nwarn_max = 8\nmax = 10", 11, Verdict::fail, 1, -0.2},
      {"max = 10", 12, Verdict::fail, 2, std::nullopt},
      {"max = 10", 10, Verdict::pass, 0, std::nullopt},
      {"min = 5\nmax = 5", 5, Verdict::pass, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    ToleranceNode node;
    ASSERT_TRUE(node.configure(params(c.settings)).ok());
    NodeAnswer answer = node.run(measured(plain(c.v))).value();
    ASSERT_EQ(answer.size(), 4u);
    EXPECT_EQ(answer[0].value, Value(c.verdict)) << c.settings << " v=" << c.v;
    EXPECT_EQ(answer[1].value, Value(plain(c.v)));
    // Compared within 1e-12 because differences such as 10 - 9.99 are not exact in binary floating
    // point.
    EXPECT_NEAR(scalar_value(answer[2].value), c.deviation, 1e-12) << c.settings << " v=" << c.v;
    // Rows without a margin are not checked here, since reading an absence as a number would
    // throw. The next test covers what those outputs hold.
    if (c.margin) {
      EXPECT_NEAR(scalar_value(answer[3].value), *c.margin, 1e-12) << c.settings << " v=" << c.v;
    }
  }
}

// Margin divides by half the band, which is zero for equal limits and undefined with one limit.
// Each case has its own explanation, and only the margin is missing: the table above still expects
// verdicts for both settings.
TEST(Tolerance, MarginAbsentWithoutAMiddle) {
  ToleranceNode equal;
  ASSERT_TRUE(equal.configure(params("min = 5\nmax = 5")).ok());
  EXPECT_EQ(equal.run(measured(plain(5))).value()[3].value,
            Value(Absence{AbsentReason::not_applicable,
                          "min and max are equal, so there is no band to measure a margin in"}));
  ToleranceNode one_sided;
  ASSERT_TRUE(one_sided.configure(params("max = 10")).ok());
  EXPECT_EQ(one_sided.run(measured(plain(12))).value()[3].value,
            Value(Absence{AbsentReason::not_applicable,
                          "a one-sided tolerance has no middle to measure a margin from"}));
}

// NaN is neither below `min` nor above `max`, so a check that only looked for a broken limit would
// pass it. It must fail, and the deviation stays NaN and is not replaced by a number.
TEST(Tolerance, NotANumberNeverPasses) {
  ToleranceNode node;
  ASSERT_TRUE(node.configure(params("min = 10\nmax = 20")).ok());
  const NodeAnswer answer = node.run(measured(plain(std::nan("")))).value();
  EXPECT_EQ(answer[0].value, Value(Verdict::fail));
  EXPECT_TRUE(std::isnan(scalar_value(answer[2].value)));
  // Asks the rule directly, without a node, to show that the same holds when only one limit is
  // set.
  EXPECT_EQ(tolerance_verdict(ToleranceLimits{std::nullopt, 5.0, std::nullopt, std::nullopt},
                              std::nan("")),
            Verdict::fail);
}

TEST(Tolerance, OtherQuantityIsNotJudged) {
  // Runs one measurement and checks that all outputs carry the same absence, so no number or
  // verdict slips out beside it. The final `std::get` throws if the node judged the value after
  // all.
  auto details = [](std::string settings, Scalar v) {
    ToleranceNode node;
    EXPECT_TRUE(node.configure(params(settings)).ok());
    const NodeAnswer answer = node.run(measured(v)).value();
    for (const NamedValue& out : answer) EXPECT_EQ(out.value, answer[0].value);
    return std::get<Absence>(answer[0].value.variant());
  };
  // 0.5 lies under the limit of 1, so ignoring the units would give a pass. Pixels are not
  // millimetres, and the answer is an absence.
  const Absence mm = details("max = 1\nunits = \"mm\"", Scalar{0.5, {.length = 1}, false});
  EXPECT_EQ(mm.reason, AbsentReason::none);
  EXPECT_EQ(mm.detail,
            "this tolerance is written in mm but the measurement arrived in px, so the limits and "
            "the value are different quantities and there is no answer to give. Write the limits "
            "in px, or read a measurement of the kind they are written for");
  const Absence area = details("max = 1\nunits = \"px2\"", Scalar{0.5, {.length = 1}, false});
  // `rfind` with position 0 can match only at the start, which makes this a prefix test. Here the
  // length is in px and the limit in px², so the power of the unit has to agree too.
  EXPECT_EQ(
      area.detail->rfind("this tolerance is written in px² but the measurement arrived in px,", 0),
      0u);
}

// An integer reading is judged like any number, so 4 fails `max = 3`. The text "4" is not
// converted, and the run returns an error.
TEST(Tolerance, IntIsAPlainNumberAndTextFails) {
  ToleranceNode node;
  ASSERT_TRUE(node.configure(params("max = 3")).ok());
  EXPECT_EQ(node.run(measured(std::int64_t{4})).value()[0].value, Value(Verdict::fail));
  Result<NodeAnswer> text = node.run(measured(std::string("4")));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), "input 'value' is string, expected a number");
}

}  // namespace
}  // namespace velmor::nodes
