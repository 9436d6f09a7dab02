// The `[[variable]]` rules and the conversion of a value into a variable's kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/variable.hpp"
#include "toml/parse.hpp"

namespace velmor {
namespace {

// `initial` is TOML source, so its spelling picks the type: `3` is an integer, `3.0` a float and
// `'x'` a string. It must parse, because the value is looked up under `v` straight afterwards.
VariableSpec spec(std::string name, std::string type, const std::string& initial) {
  auto root = toml::parse_value("v = " + initial);
  EXPECT_TRUE(root.ok()) << root.error().root();
  return VariableSpec{std::move(name), std::move(type), *root->as_table().find("v"), false};
}

// Folds success and failure into one string, so a single table can hold accepted and refused
// lists.
std::string check(std::vector<VariableSpec> specs) {
  auto r = variables_check(std::move(specs));
  return r.ok() ? "ok" : r.error().text();
}

// The cases also fix the order of the checks when several rules are broken. `1a` of type `Float`
// gets the name message, so names come before types; `a` of type `Float` starting at `[1]` gets
// the type message, so types come before initial values.
TEST(VariablesCheck, Rules) {
  const auto identifier = [](const std::string& n) {
    return "`" + n +
           "` is not a name a variable may have. A letter or `_`, then letters, digits "
           "or `_` \u2014 it is read as `var." +
           n +
           "` inside an expression, and that is what "
           "has to parse.";
  };
  struct Case {
    std::vector<VariableSpec> specs;
    std::string want;
  };
  // A lone `_` is a valid name, while an accented letter is not. Case matters throughout: `count`
  // and `Count` can coexist, and `point` has a message of its own where `POINT` is merely an
  // unknown kind. An int starting at 3.0 is refused even though the number is whole, because the
  // written type decides here.
  const Case cases[] = {
      {{spec("_", "int", "1"), spec("a1", "int", "1"), spec("A_b", "int", "1"),
        spec("none", "bool", "true")},
       "ok"},
      {{spec("", "int", "1")}, "a variable needs a name"},
      {{spec("1a", "int", "1")}, identifier("1a")},
      {{spec("a-b", "int", "1")}, identifier("a-b")},
      {{spec("\u00e9t\u00e9", "int", "1")}, identifier("\u00e9t\u00e9")},
      {{spec(" a", "int", "1")}, identifier(" a")},
      {{spec("count", "int", "1"), spec("Count", "int", "1")}, "ok"},
      {{spec("count", "int", "1"), spec("count", "int", "2")},
       "two variables are called `count`. A name is an identity, and a duplicate makes every "
       "`var.count` ambiguous exactly where somebody is relying on it."},
      {{spec("p", "point", "1")},
       "`p` is declared `point`, and a variable cannot hold one yet. A point is a value the "
       "platform has, but storing one needs it to survive the state store, which holds numbers, "
       "words and yes-or-nos. Store `var.p_x` and `var.p_y`, or read the point straight off the "
       "node that found it."},
      {{spec("p", "POINT", "1")},
       "`p` is declared `POINT`, which is not a kind of variable. Those are: float, int, bool, "
       "string."},
      {{spec("t", "datetime", "1")},
       "`t` is declared `datetime`, and this platform has no date-and-time value yet. Nothing "
       "measures one and no expression can compare two, so a variable holding one could only be "
       "text pretending. It arrives together with `frame.*` in expressions."},
      {{spec("n", "int", "3.0")},
       "`n` is a int and starts at 3.0, which is not one. An initial value is written in the "
       "type the variable was declared as."},
      {{spec("s", "string", "5")},
       "`s` is a string and starts at 5, which is not one. An initial value is written in the "
       "type the variable was declared as."},
      {{spec("b", "bool", "'true'")},
       "`b` is a bool and starts at \"true\", which is not one. An initial value is written in "
       "the type the variable was declared as."},
      {{spec("1a", "Float", "'x'")}, identifier("1a")},
      {{spec("a", "Float", "[1]")},
       "`a` is declared `Float`, which is not a kind of variable. Those are: float, int, bool, "
       "string."},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.specs), c.want);

  // Float is the kind that accepts another written type: the integer 3 passes. NaN is accepted as
  // an initial value too.
  auto floats = variables_check({spec("f", "float", "3"), spec("g", "float", "nan")});
  ASSERT_TRUE(floats.ok());
  // `std::get` throws unless the integer was really replaced by a Scalar, so this checks the
  // stored type as well as the number.
  EXPECT_EQ(std::get<Scalar>(floats.value()[0].initial.variant()).value, 3.0);
  // NaN compares unequal even to itself, hence `isnan` and not an equality check.
  EXPECT_TRUE(std::isnan(std::get<Scalar>(floats.value()[1].initial.variant()).value));
  EXPECT_EQ(variable_names(floats.value()), (std::vector<std::string_view>{"f", "g"}));
  EXPECT_EQ(pipeline_variable(floats.value(), "F"), nullptr);
  // The result points into the list that was passed in, not at a copy, so it is valid only while
  // that list lives and is not reallocated. A name that differs in case finds nothing and gives
  // null.
  EXPECT_EQ(pipeline_variable(floats.value(), "g"), &floats.value()[1]);
}

// Unlike the check of initial values, conversion goes by the number: a Scalar of 5.0 becomes the
// int 5. A refusal is an empty result, not an error with text.
TEST(VariableCoerce, Table) {
  const Dimension length{1, 0, 0, 0, 0};
  EXPECT_EQ(variable_coerce(Value(std::int64_t{5}), VariableKind::Float),
            Value(Scalar{5.0, {}, false}));
  // The dimension and the flag are dropped, since an int has no place for them.
  EXPECT_EQ(variable_coerce(Value(Scalar{5.0, length, true}), VariableKind::Int),
            Value(std::int64_t{5}));
  // A whole number beyond the int64 range is clamped to the nearest limit and not refused, so
  // 1e300 gives the maximum.
  EXPECT_EQ(variable_coerce(Value(Scalar{1e300, {}, false}), VariableKind::Int),
            Value(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(variable_coerce(Value(Scalar{-0.0, {}, false}), VariableKind::Int),
            Value(std::int64_t{0}));
  // A fraction is refused, neither rounded nor cut, so 5.5 becomes neither 5 nor 6. NaN has no
  // integer to become.
  EXPECT_FALSE(variable_coerce(Value(Scalar{5.5, {}, false}), VariableKind::Int));
  EXPECT_FALSE(variable_coerce(Value(Scalar{NAN, {}, false}), VariableKind::Int));
  // Kinds do not stand in for each other: true is not 1, the integer 1 is not turned into text,
  // and an empty value does not become false.
  EXPECT_FALSE(variable_coerce(Value(true), VariableKind::Int));
  EXPECT_FALSE(variable_coerce(Value(std::int64_t{1}), VariableKind::String));
  EXPECT_FALSE(variable_coerce(Value(), VariableKind::Bool));
}

}  // namespace
}  // namespace velmor
