// The Text and List built-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "eval_fixture.hpp"
#include "expr/builtin.hpp"

namespace velmor {
namespace {

using namespace eval_fixture;

// Gives the values the cases refer to by name. Lists with units, gaps and mixed types are kept
// here, so that each expression shows only the call under test.
TableResolver list_frame() {
  TableResolver r;
  auto set = [&](const char* name, Value v) { r.names[name] = std::move(v); };
  // Used in nan_sort, which also holds 0 and -0.0 so that the order of the two zeros can be
  // checked.
  const double nan = std::nan("");
  set("empty", list({}));
  set("texts", list({str("ab"), str("c")}));
  set("ints", list({i64(1)}));
  set("spread", list({num(2), num(4), num(4), num(4), num(5), num(5), num(7), num(9)}));
  set("single", list({num(3)}));
  set("mm_px", list({mm(1), px(2)}));
  set("px_mm", list({px(2), mm(1)}));
  set("one_gap", list({num(1), gone("lost")}));
  set("three", list({str("a"), str("b"), str("c")}));
  set("false_gap", list({false, none()}));
  set("gap_true", list({none(), true}));
  set("true_three", list({true, num(3)}));
  set("two", list({str("x"), str("y")}));
  set("true_yes", list({true, str("yes")}));
  set("keep", list({true, false}));
  set("status_keep", list({RunStatus::ok, RunStatus::skipped}));
  set("names", list({str("a"), str("b")}));
  set("ns", list({num(1), gone("lost"), num(2)}));
  set("sizes", list({mm(1), mm(2.5)}));
  set("ints312", list({i64(3), i64(1), i64(2)}));
  set("bBa", list({str("b"), str("B"), str("a"), str("ab")}));
  set("one_a", list({num(1), str("a")}));
  set("nan_sort", list({num(1), num(nan), num(0), num(-0.0), num(-INFINITY)}));
  set("lengths", list({mm(2), px(1)}));
  set("squares", list({num(1), num(4), num(9)}));
  set("stable_keys", list({num(2), num(1), num(2), num(1)}));
  set("items", list({str("w"), str("x"), str("y"), str("z")}));
  // The rectangle is centred on (5, 5) with sides of 10, so it covers 0 to 10 both ways. The point
  // (2, 3) lies within it, and (12, 3) is 2 too far along x.
  Region square;
  square.shapes.push_back({ShapeOp::Add, Rect{Point{5, 5}, 10, 10, 0}});
  set("square", square);
  set("inside", PointValue{Point{2, 3}, Units{0.1, std::nullopt}});  // its scale plays no part
  set("outside", PointValue{Point{12, 3}, Units{}});
  return r;
}

TEST(BuiltinText, TextSection) {
  // Text is measured in characters and not in bytes: `héllo` has length 5 although its é takes two
  // bytes in UTF-8. In substring a negative start counts as 0, a fraction is cut off so that 1.9
  // is 1, and too great a length stops at the end. Start 5 of a five-character text is still
  // allowed and gives an empty text; 6 is past the end and gives an absence. Changes of case
  // follow Unicode, so ß grows to SS and a closing Σ becomes ς.
  const Case cases[] = {
      {"starts_with('abc', '')", true},
      {"starts_with('abc', 'abcd')", false},
      {"ends_with('abc', 'bc')", true},
      {"contains('abc', 'bc')", true},
      {"contains('abc', '')", true},
      {"contains(square, inside)", true},
      {"contains(square, outside)", false},
      {"contains(inside, square)", Err{"`contains` argument 1 must be text, got point"}},
      {"length('héllo')", i64(5)},
      {"length(texts)", list({i64(2), i64(1)})},
      {"length(ints)", Err{"`length` argument 1 must be text, got int"}},
      {"substring('hello', 1, 3)", str("ell")},
      {"substring('hello', 5, 2)", str("")},
      {"substring('hello', 6, 1)",
       gone("substring starts at 6, past the end of a 5-character string")},
      {"substring('hello', -2, 2)", str("he")},
      {"substring('hello', 1.9, 2)", str("el")},
      {"substring('hello', 1, 100)", str("ello")},
      {"substring('hello', 1, 1e300)", str("ello")},
      {"substring('héllo', 1, 2)", str("él")},
      {"upper('straße')", str("STRASSE")},
      {"lower('ΟΔΟΣ')", str("οδος")},
      {"trim('  a b  ')", str("a b")},
      {"trim('\u00a0 x\u2003')", str("x")},
  };
  run_cases(list_frame(), cases);
}

// Faults in the data, such as an empty list, unlike units or a bad index, give an absence with its
// reason. An argument of the wrong type is an error instead, and ends the evaluation.
TEST(BuiltinList, CountsAggregatesAndPositions) {
  // For spread the sum is 40 over 8 items, so the mean is 5. The squared distances from it add up
  // to 32, and 32 / 7 has the root 2.138: the divisor is one less than the count, which is why a
  // single value has no deviation. Positions start at 0, so `nth(three, 2)` is the last item.
  // index_of searches from the front and stops at an absent item: in ns it returns `lost` before
  // it reaches the 2.
  const Case cases[] = {
      {"count(empty)", i64(0)},
      {"first(empty)", gone("`first` of an empty list")},
      {"last(three)", str("c")},
      {"reverse(three)", list({str("c"), str("b"), str("a")})},
      {"sum(empty)", gone("`sum` of an empty list")},
      {"mean(spread)", num(5)},
      {"stddev(spread)", num(2.138089935299395)},
      {"stddev(single)", Value(Absence{AbsentReason::not_applicable,
                                       "standard deviation needs at least two values"})},
      {"sum(mm_px)", gone("`sum` was given unlike quantities")},
      {"sum(one_gap)", gone("lost")},
      {"sum(three)", gone("`sum` needs a list of numbers")},
      {"sum(sizes)", mm(3.5)},
      {"nth(three, 1.5)", gone("`1.5` is not a valid index")},
      {"nth(three, -1)", gone("`-1` is not a valid index")},
      {"nth(three, 5)", gone("index 5 is past the end of the list")},
      {"nth(three, 2)", str("c")},
      {"nth(3, 'a')", Err{"`nth` argument 2 must be a number, got string"}},
      {"index_of_min(squares)", i64(0)},
      {"index_of_max(squares)", i64(2)},
      {"index_of_max(empty)", gone("`index_of_max` of an empty list")},
      {"index_of_min(one_a)", Err{"`min` of a list needs numbers, and item 1 is string"}},
      {"index_of(names, 'b')", i64(1)},
      {"index_of(names, 'z')", gone("no item of the list is 'z'")},
      {"index_of(names, 3)", gone("cannot compare string with f32")},
      {"index_of(ns, 2)", gone("lost")},
      {"index_of(sizes, 2.5mm)", i64(1)},
      {"index_of(sizes, 3mm)", gone("no item of the list is 3 mm")},
      {"index_of(squares, 2)", gone("no item of the list is 2 a plain number with no unit")},
  };
  run_cases(list_frame(), cases);
}

TEST(BuiltinList, YesOrNoFunctions) {
  // An absent item matters only while the answer is open. One true settles any, and one false
  // settles all, whatever else is in the list; otherwise the gap makes the result absent. A number
  // such as the 3 in true_three counts as a gap too. In filter a status of ok keeps its item and
  // skipped drops it, while one absent yes-or-no makes the whole result absent, since the length
  // of the list would be unknown.
  const Case cases[] = {
      {"any(empty)", false},
      {"all(empty)", true},
      {"any(false_gap)", gone("`any` over a list containing absence")},
      {"any(gap_true)", true},
      {"all(true_three)", gone("`all` over a list containing absence")},
      {"all(false_gap)", false},
      {"filter(two, true_yes)", gone("`filter` keeps by a list of yes-or-nos, and one is string")},
      {"filter(two, keep)", list({str("x")})},
      {"filter(two, status_keep)", list({str("x")})},
      {"filter(three, keep)",
       gone("`filter` was handed 3 items and 2 yes-or-nos; it needs one for each")},
      {"filter(two, gap_true)", none()},
  };
  run_cases(list_frame(), cases);
}

TEST(BuiltinList, RepeatSortAndDiff) {
  const double nan = std::nan("");
  // sort_by keeps items with equal keys in their old order: the keys 2, 1, 2, 1 for w, x, y, z
  // give x, z, w, y. Text sorts by character code, so `B` comes before `a`, and a shorter text
  // before a longer one that begins with it. diff subtracts each item from the next, 4 - 1 and 9 -
  // 4 for squares, so its result is one item shorter, and empty for a list of one. repeat nests a
  // list instead of joining the copies.
  const Case cases[] = {
      {"repeat('a', 3)", list({str("a"), str("a"), str("a")})},
      {"repeat(1, 0)", list({})},
      {"repeat(names, 2)", list({list({str("a"), str("b")}), list({str("a"), str("b")})})},
      {"repeat(1, 2.5)",
       gone("`repeat` needs a whole number of times, 0 or more, got 2.5 a plain number with no "
            "unit")},
      {"repeat(1, 2000000)",
       gone("`repeat` of 2000000 times: more than a million is not a list of parts")},
      {"repeat(1, 3mm)", gone("`repeat` needs a whole number of times, 0 or more, got 3 mm")},
      {"repeat(1, -1)",
       gone("`repeat` needs a whole number of times, 0 or more, got -1 a plain number with no "
            "unit")},
      {"sort(ints312)", list({i64(1), i64(2), i64(3)})},
      {"sort(bBa)", list({str("B"), str("a"), str("ab"), str("b")})},
      {"sort(one_a)", Err{"`sort` orders by numbers or by text, and item 1 is string"}},
      {"sort(nan_sort)", list({num(-INFINITY), num(-0.0), num(0), num(1), num(nan)})},
      {"sort(lengths)", gone("`sort` was given unlike quantities")},
      {"sort(ns)", gone("lost")},
      {"sort(empty)", list({})},
      {"sort_by(items, stable_keys)", list({str("x"), str("z"), str("w"), str("y")})},
      {"sort_by(items, three)",
       gone("`sort_by` was handed 4 items and 3 keys; it needs one key for each")},
      {"diff(squares)", list({num(3), num(5)})},
      {"diff(px_mm)", list({gone("cannot use `-` on mm and px — different quantities")})},
      {"diff(empty)", list({})},
      {"diff(single)", list({})},
  };
  TableResolver r = list_frame();
  // The rows run one at a time so that a single one can be checked differently from the rest.
  for (const Case& c : cases) {
    // NaN never equals itself, so a list holding one is compared by its written form.
    if (std::string_view(c.text) == "sort(nan_sort)") {
      auto got = expression_eval(*expr_parse(c.text), r);
      ASSERT_TRUE(got.ok());
      const auto& items = std::get<Array>(*got).items;
      // Must stop the test on a wrong size, because the checks below index up to item 4.
      ASSERT_EQ(items.size(), 5u);
      EXPECT_EQ(std::get<Scalar>(items[0]).value, -INFINITY);
      // -0.0 and 0 compare as equal, so only the sign bit shows that the negative zero was sorted
      // first.
      EXPECT_TRUE(std::signbit(std::get<Scalar>(items[1]).value));
      EXPECT_FALSE(std::signbit(std::get<Scalar>(items[2]).value));
      EXPECT_EQ(std::get<Scalar>(items[3]).value, 1);
      // NaN has no place in the usual order of numbers; the sort puts it after all the others.
      EXPECT_TRUE(std::isnan(std::get<Scalar>(items[4]).value));
      continue;
    }
    // Wraps the one row in a span of length 1, since run_cases takes a range of cases.
    run_cases(r, std::span<const Case>(&c, 1));
  }
}

}  // namespace
}  // namespace velmor
