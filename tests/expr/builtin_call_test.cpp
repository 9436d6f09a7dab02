// The rules every built-in call passes through: item-wise lists, the choice and absence
// functions, absence passing, argument counts and names outside the catalogue.
#include <gtest/gtest.h>

#include <map>

#include "eval_fixture.hpp"
#include "expr/builtin.hpp"

namespace velmor {
namespace {

using namespace eval_fixture;

// Lists named by what they hold.
TableResolver call_lists() {
  // The cases look these lists up by name. Two kinds of missing item matter to them: none() is a
  // plain absence, while gone() is one that carries a reason.
  TableResolver r;
  auto set = [&](const char* name, Value v) { r.names[name] = std::move(v); };
  set("empty", list({}));
  set("four_nine", list({num(4), num(9)}));
  set("four", list({num(4)}));
  set("one_twenty", list({num(1), num(20)}));
  set("one_two", list({num(1), num(2)}));
  set("three_zero", list({num(3), num(0)}));
  set("two_points", list({pt(0, 0), pt(1, 1)}));
  set("three_points", list({pt(0, 0), pt(1, 1), pt(2, 2)}));
  set("yes_no", list({true, false}));
  set("one_text", list({std::string("y")}));
  set("three_texts", list({std::string("x"), std::string("y"), std::string("z")}));
  set("gap", list({num(1), none(), num(3)}));
  set("five_six_seven", list({num(5), num(6), num(7)}));
  set("all_gaps", list({none(), none()}));
  set("nested", list({list({num(4), num(16)}), list({num(9)})}));
  return r;
}

// A function that expects a single value is applied to each item of a list, and to lists within
// lists. A single argument beside a list is used again for each item, and two lists are paired by
// position, so `min(one_two, three_zero)` compares 1 with 3 and 2 with 0, giving 1 and 0. Lists of
// unequal length give an absence with a reason, not an error.
TEST(BuiltinCall, ItemWiseListsAndAbsencePassing) {
  // An absent argument passes through before the name is looked up, which is why `nosuch(none)` is
  // absent and not an error. Inside a list the same rule works item by item: clamp with a missing
  // bound gives one absence for each of its two items. Functions that take a whole list, such as
  // count, refuse a single value.
  const Case cases[] = {
      {"sqrt(four_nine)", list({num(2), num(3)})},
      {"sqrt(empty, 1)", list({})},  // no item, so the count is never tested
      {"sqrt(four, 1)", Err{"`sqrt` takes 1 argument, got 2"}},
      {"sqrt(nested)", list({list({num(2), num(4)}), list({num(3)})})},
      {"clamp(one_twenty, none, 10)", list({none(), none()})},
      {"clamp(one_twenty, 0, 10)", list({num(1), num(10)})},
      {"abs(none)", none()},
      // Each item is called as a call of its own: an absent item passes, and a failure ends all.
      {"abs(gap)", list({num(1), none(), num(3)})},
      {"min(gap, 2)", list({num(1), none(), num(2)})},
      {"upper(one_two)", Err{"`upper` argument 1 must be text, got f32"}},
      {"nosuch(none)", none()},
      {"distance(two_points, three_points)",
       gone("`distance` was handed lists of different lengths, and any pairing of them is a "
            "guess")},
      {"min(one_two, three_zero)", list({num(1), num(0)})},
      {"min(one_two, 5)", list({num(1), num(2)})},
      {"upper(3)", Err{"`upper` argument 1 must be text, got f32"}},
      {"count(3)", Err{"`count` argument 1 must be a list, got f32"}},
      {"trim('a', 'b')", Err{"`trim` takes 1 argument, got 2"}},
      {"substring('abc')", Err{"`substring` takes 3 arguments, got 1"}},
  };
  run_cases(call_lists(), cases);
}

// These functions meet absence themselves instead of passing it straight on. `if` passes an absent
// condition on but ignores an absence in the branch it drops; `default` replaces absent values,
// also item by item; is_present and is_absent turn absence into a yes or no.
TEST(BuiltinCall, ChoiceAndAbsenceFunctions) {
  // A list of conditions chooses for each position, so yes_no with four_nine and 0 gives 4 and
  // then 0. A list of one item is not stretched to fit: one_text beside two conditions is a
  // mismatch like any other. is_present looks at the list and not into it, so all_gaps is present
  // although both of its items are absent. A condition that is not a yes or no gives an absence,
  // while a wrong number of arguments is an error.
  const Case cases[] = {
      // Both branches are evaluated; an absence in the dropped one is dropped with it.
      {"if(true, 1, 1 / 0)", num(1)},
      {"if(false, 1, 1 / 0)", gone("division by zero")},
      {"if(none, 1, 2)", none()},
      {"if(yes_no, 'a', 'b')", list({std::string("a"), std::string("b")})},
      {"if(yes_no, four_nine, 0)", list({num(4), num(0)})},
      {"if(true, four_nine, 0)", list({num(4), num(9)})},  // chosen whole
      {"if(yes_no, one_text, 'b')",
       gone("`if` was handed lists of different lengths, and any pairing of them is a guess")},
      {"if(yes_no, three_texts, 'b')",
       gone("`if` was handed lists of different lengths, and any pairing of them is a guess")},
      {"if(empty, 1, 2)", list({})},
      {"if(four_nine, 1, 2)", list({gone("`if` needs a yes or no to choose by, got f32"),
                                    gone("`if` needs a yes or no to choose by, got f32")})},
      {"if(1, 'a', 'b')", gone("`if` needs a yes or no to choose by, got f32")},
      {"if(true, 'a')", Err{"`if` takes 3 arguments, got 2"}},
      {"default(gap, 0)", list({num(1), num(0), num(3)})},
      {"default(gap, five_six_seven)", list({num(1), num(6), num(3)})},
      {"default(gap, one_two)",
       gone("`default` was handed lists of different lengths, and any pairing of them is a "
            "guess")},
      {"default(none, none)", none()},
      {"default(none, 4)", num(4)},
      {"default(2, 4)", num(2)},
      {"is_present(all_gaps)", true},
      {"is_present(none)", false},
      {"is_absent(none)", true},
      {"is_absent(1 / 0)", true},
      {"is_absent(1, 2)", Err{"`is_absent` takes 1 argument, got 2"}},
  };
  run_cases(call_lists(), cases);
}

TEST(BuiltinCall, NamesOutsideTheCatalogueAndUnbuiltEntries) {
  std::string names;
  // Builds the list in catalogue order, joined as the error message joins it, so the cases below
  // can expect the full message without a second copy of the names.
  for (const BuiltinEntry& entry : builtin_catalogue()) {
    names += names.empty() ? "" : ", ";
    names += entry.name;
  }
  // Pins the size of the catalogue, so adding or dropping a built-in must be matched here. The two
  // checks after it pin the order at both ends, which the message shows to users.
  ASSERT_EQ(builtin_catalogue().size(), 57u);
  EXPECT_TRUE(names.starts_with("starts_with, ends_with, contains"));
  EXPECT_TRUE(names.ends_with("is_present, is_absent, default"));
  // Names are case-sensitive, and an unknown one is an error even for an empty list. It is also an
  // error in the branch that `if` does not choose: unlike an absence, an error there ends the
  // whole call. Entries that are not built yet answer with what to use instead, and at_position
  // does so even without arguments, where a complaint about the count might be expected.
  const Case cases[] = {
      {"nosuch(1)", Err{"there is no function called `nosuch`.\nThis language has: " + names}},
      {"Count(empty)", Err{"there is no function called `Count`.\nThis language has: " + names}},
      {"if(true, 1, nosuch(2))",
       Err{"there is no function called `nosuch`.\nThis language has: " + names}},
      {"matches('a', 'b')",
       Err{"`matches` is not implemented yet. Use `starts_with`, `ends_with` or `contains`."}},
      {"at_position()", Err{"`at_position` reads blob records, and it is not built yet. Use the "
                            "`blob_analysis` node's own outputs instead."}},
      {"for_label(1, 2, 3)", Err{"`for_label` reads blob records, and it is not built yet. Use "
                                 "the `blob_analysis` node's own outputs instead."}},
  };
  run_cases(call_lists(), cases);
}

// A resolver that answers one function itself and declines the rest.
class AnsweringResolver : public TableResolver {
 public:
  // An empty optional declines the call and lets the built-ins have it. A filled one is the final
  // answer, whether it holds a value or an error.
  std::optional<Result<Value>> call_function(std::string_view name,
                                             std::span<const Value> args) const override {
    if (name != "count") return std::nullopt;
    // Two arguments give 2 * 100 = 200. The built-in count would refuse the 1 as not a list, so a
    // 200 can have come only from here.
    return Result<Value>(Value(static_cast<std::int64_t>(args.size() * 100)));
  }
};

TEST(BuiltinCall, ResolverAnswersBeforeTheBuiltins) {
  AnsweringResolver r;
  // The first row shows the resolver taking precedence over a built-in of the same name, the
  // second that a declined name still reaches the built-ins.
  const Case cases[] = {
      {"count(1, 2)", std::int64_t{200}},
      {"abs(-2)", num(2)},
  };
  run_cases(r, cases);
}

TEST(BuiltinArityCheck, WritesTheExpectedCount) {
  // The numbers are the expected count and then the one received. The wording follows the expected
  // count, so `1 argument` stays singular even when two were given.
  EXPECT_TRUE(builtin_arity_check("trim", 1, 1).ok());
  EXPECT_EQ(builtin_arity_check("if", 3, 2).error().text(), "`if` takes 3 arguments, got 2");
  EXPECT_EQ(builtin_arity_check("trim", 1, 2).error().text(), "`trim` takes 1 argument, got 2");
}

}  // namespace
}  // namespace velmor
