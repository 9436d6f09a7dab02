/*
 * Checks the parser by writing each tree as compact text and comparing it with the expected one.
 * The table of valid texts serves two tests: one compares trees and positions, the other prints a
 * tree, parses the print and compares the structure again. Further tests cover copying and
 * equality, exact refusal messages, and two separate limits, one on nesting and one on the length
 * of operator chains. The dump helpers call each other, because a step can hold a whole
 * expression.
 */
#include "expr/expr_parse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/number_text.hpp"
#include "expr/expr_text.hpp"

namespace velmor {
namespace {

// A tree as a compact text that shows every node kind and, when asked, every position:
// names "blobs@0.count", calls "max@0(a@4, b@7)", "Access(...)", "Neg(...)", "Not(...)",
// "Infix(>=@12 left right)", numbers "3", lengths "5mm", texts "'abc'".
std::string dump(const ExprNode& node, bool positions);

// An empty result when positions are off lets trees from differently spaced texts dump alike.
std::string at(std::size_t position, bool positions) {
  return positions ? "@" + std::to_string(position) : "";
}

// Steps keep their source order. An index is dumped through dump itself, which is why dump is
// declared before this function.
std::string dump_steps(const std::vector<Step>& steps, bool positions) {
  std::string out;
  for (const Step& step : steps) {
    if (const auto* field = std::get_if<FieldStep>(&step)) {
      out += "." + field->name;
    } else if (const auto* index = std::get_if<IndexStep>(&step)) {
      out += "[" + dump(*index->index, positions) + "]";
    } else {
      out += "[]";
    }
  }
  return out;
}

// Positions appear only on names, calls and infix operators. For an infix it is the position of
// the operator itself: in `blobs.count >= 3` that is 12, not 0.
std::string dump(const ExprNode& node, bool positions) {
  switch (node.kind()) {
    case ExprKind::Number:
      return number_text(node.as<NumberExpr>()->value);
    case ExprKind::Length: {
      const auto& length = *node.as<LengthExpr>();
      return number_text(length.value) + (length.unit == LengthUnit::Mm ? "mm" : "px");
    }
    case ExprKind::Text:
      return "'" + node.as<TextExpr>()->text + "'";
    case ExprKind::Bool:
      return node.as<BoolExpr>()->value ? "true" : "false";
    case ExprKind::None:
      return "none";
    case ExprKind::Name: {
      const auto& name = *node.as<NameExpr>();
      return name.name + at(name.position, positions) + dump_steps(name.steps, positions);
    }
    case ExprKind::Call: {
      const auto& call = *node.as<CallExpr>();
      std::string out = call.name + at(call.position, positions) + "(";
      for (std::size_t i = 0; i < call.args.size(); ++i) {
        out += (i ? ", " : "") + dump(call.args[i], positions);
      }
      return out + ")";
    }
    case ExprKind::Access: {
      const auto& access = *node.as<AccessExpr>();
      // The base prints its own position and the steps follow inside the parentheses, so `f(x)[0]`
      // becomes `Access(f@0(x@2)[0])`.
      return "Access(" + dump(*access.base, positions) + dump_steps(access.steps, positions) + ")";
    }
    case ExprKind::Negate:
      return "Neg(" + dump(*node.as<NegateExpr>()->operand, positions) + ")";
    case ExprKind::Not:
      return "Not(" + dump(*node.as<NotExpr>()->operand, positions) + ")";
    case ExprKind::Infix: {
      const auto& infix = *node.as<InfixExpr>();
      return "Infix(" + std::string(infix_op_text(infix.op)) + at(infix.position, positions) + " " +
             dump(*infix.left, positions) + " " + dump(*infix.right, positions) + ")";
    }
  }
  // Without a default label the compiler can warn about a kind that has no case; this line answers
  // for a value outside the enumerators.
  return "?";
}

// `expected` is a dumped tree in the table of valid texts and a full error text in the table of
// refusals.
struct ParseCase {
  std::string text;
  std::string expected;
};

// Valid expressions and their trees, positions included.
const ParseCase kTrees[] = {
    {"blobs.count >= 3", "Infix(>=@12 blobs@0.count 3)"},
    {"blobs.count >= 3 and edge.width < 4.5mm",
     "Infix(and@17 Infix(>=@12 blobs@0.count 3) Infix(<@32 edge@21.width 4.5mm))"},
    {"1 + 2 * 3", "Infix(+@2 1 Infix(*@6 2 3))"},
    {"(1 + 2) * 3", "Infix(*@8 Infix(+@3 1 2) 3)"},
    {"a - b - c", "Infix(-@6 Infix(-@2 a@0 b@4) c@8)"},
    {"a or b or c", "Infix(or@7 Infix(or@2 a@0 b@5) c@10)"},
    {"a or b and c", "Infix(or@2 a@0 Infix(and@7 b@5 c@11))"},
    {"a % b / c", "Infix(/@6 Infix(%@2 a@0 b@4) c@8)"},
    {"not a == b", "Not(Infix(==@6 a@4 b@9))"},
    {"not a and b", "Infix(and@6 Not(a@4) b@10)"},
    {"not not a", "Not(Not(a@8))"},
    {"a < b and b < c", "Infix(and@6 Infix(<@2 a@0 b@4) Infix(<@12 b@10 c@14))"},
    {"a != b", "Infix(!=@2 a@0 b@5)"},
    {"a <= b or a > b or a >= b",
     "Infix(or@16 Infix(or@7 Infix(<=@2 a@0 b@5) Infix(>@12 a@10 b@14)) Infix(>=@21 a@19 b@24))"},
    {"-2", "Neg(2)"},
    {"--a", "Neg(Neg(a@2))"},
    {"2 * -3", "Infix(*@2 2 Neg(3))"},
    {"2 - -3", "Infix(-@2 2 Neg(3))"},
    {"-a * b", "Infix(*@3 Neg(a@1) b@5)"},
    {"-a.b", "Neg(a@1.b)"},
    {"f()", "f@0()"},
    {"max(a, b).x[0][]", "Access(max@0(a@4, b@7).x[0][])"},
    {"f(x)[0]", "Access(f@0(x@2)[0])"},
    {"(f(x))[0]", "Access(f@1(x@3)[0])"},
    {"(a).b", "a@1.b"},
    {"blobs.areas[]", "blobs@0.areas[]"},
    {"blobs.areas[i + 1].x", "blobs@0.areas[Infix(+@14 i@12 1)].x"},
    {"var.limit", "var@0.limit"},
    {"'\xC3\xA9' == ab", "Infix(==@4 '\xC3\xA9' ab@7)"},
    {"true or false or none", "Infix(or@14 Infix(or@5 true false) none)"},
    {"'it\\'s' == x", "Infix(==@8 'it's' x@11)"},
    {"  a  ", "a@2"},
    {"a.not_b", "a@0.not_b"},
};

Result<Expression> try_parse(const std::string& text) {
  return expr_parse(text);
}

TEST(ExprParse, Trees) {
  // Precedence and grouping show in the nesting. `a - b - c` groups to the left, so the outer
  // operator is the second minus, at 6. `not a == b` negates the whole comparison, while `not a
  // and b` negates only a. Parentheses leave no node of their own: `(a).b` is a plain name at 1
  // with its field as a step. Steps on a call's result need an Access node to carry them.
  for (const ParseCase& c : kTrees) {
    SCOPED_TRACE(c.text);
    Result<Expression> parsed = try_parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(dump(parsed->tree, true), c.expected);
    EXPECT_EQ(parsed->text, c.text);  // kept unchanged, not trimmed
  }
}

// Writing a tree back as text and parsing that gives the same tree, positions aside.
TEST(ExprParse, PrintedTreesReadBack) {
  for (const ParseCase& c : kTrees) {
    SCOPED_TRACE(c.text);
    Result<Expression> parsed = try_parse(c.text);
    ASSERT_TRUE(parsed.ok());
    // The printer gets only the tree, so spacing and parentheses may differ from the source. That
    // shifts positions, and both dumps below leave them out.
    const std::string printed = expression_text(parsed->tree);
    Result<Expression> again = try_parse(printed);
    ASSERT_TRUE(again.ok()) << printed << ": " << again.error().text();
    EXPECT_EQ(dump(again->tree, false), dump(parsed->tree, false)) << printed;
  }
}

TEST(ExprParse, TreesCopyAndCompareWhole) {
  // This text puts an index, a negation, a call, a list read and a `not` in one tree, so copying
  // and comparing must go through many node kinds.
  Result<Expression> parsed = try_parse("max(a[1], -b).x[] > 2 and not c");
  ASSERT_TRUE(parsed.ok());
  Expression copy = *parsed;
  EXPECT_EQ(copy, *parsed);
  Result<Expression> other = try_parse("max(a[2], -b).x[] > 2 and not c");
  ASSERT_TRUE(other.ok());
  // The only difference is 1 against 2, in an index inside a call argument below an Access, a
  // comparison and an `and`, so equality has to follow the children all the way down. Trees are
  // compared because the texts differ anyway.
  EXPECT_NE(other->tree, parsed->tree);
}

TEST(ExprParse, Refusals) {
  const std::string not_a_value =
      " is not a value \xE2\x80\x94 expected a name, number, string, or `(`";
  // `a < b < c` is refused at the second operator, at 6. `not` binds looser than comparison and
  // arithmetic, so it cannot begin their right operand. `f(1,)` fails at the closing parenthesis
  // because a comma must be followed by another argument. Only a bare name can be called, so in
  // `a.b(1)` the expression has ended before the parenthesis. Refusals caused by the end of the
  // text carry no position.
  const ParseCase cases[] = {
      {"", "in expression ``: it is empty"},
      {"   ", "in expression `   `: it is empty"},
      {"a b", "in expression `a b`: unexpected `b` at 2 \xE2\x80\x94 the expression already ended"},
      {"a.b(1)",
       "in expression `a.b(1)`: unexpected `(` at 3 \xE2\x80\x94 the expression already ended"},
      {"f(1)(2)",
       "in expression `f(1)(2)`: unexpected `(` at 4 \xE2\x80\x94 the expression already ended"},
      {"a 'x\\'y'",
       "in expression `a 'x\\'y'`: unexpected `'x'y'` at 2 \xE2\x80\x94 the "
       "expression already ended"},
      {"a +", "in expression `a +`: the expression ended where a value was expected"},
      {"not", "in expression `not`: the expression ended where a value was expected"},
      {"-", "in expression `-`: the expression ended where a value was expected"},
      {"f(", "in expression `f(`: the expression ended where a value was expected"},
      {"a[", "in expression `a[`: the expression ended where a value was expected"},
      {"a < b < c",
       "in expression `a < b < c`: at 6: comparisons do not chain. Write `a < b and "
       "b < c`."},
      {"a == not b", "in expression `a == not b`: at 5: `not`" + not_a_value},
      {"1 + not x", "in expression `1 + not x`: at 4: `not`" + not_a_value},
      {"f(1,)", "in expression `f(1,)`: at 4: `)`" + not_a_value},
      {"[1, 2]", "in expression `[1, 2]`: at 0: `[`" + not_a_value},
      {"f(g(1, 'a'), [2])", "in expression `f(g(1, 'a'), [2])`: at 13: `[`" + not_a_value},
      {"a and or", "in expression `a and or`: at 6: `or`" + not_a_value},
      {"f(a b)", "in expression `f(a b)`: at 4: expected `)`, found `b`"},
      {"a[1 2]", "in expression `a[1 2]`: at 4: expected `]`, found `2`"},
      {"(a", "in expression `(a`: expected `)`, but the expression ended"},
      {"a[0", "in expression `a[0`: expected `]`, but the expression ended"},
      {"a.0", "in expression `a.0`: at 2: expected a field name after `.`, found `0`"},
      {"a.none", "in expression `a.none`: at 2: expected a field name after `.`, found `none`"},
      {"a.not", "in expression `a.not`: at 2: expected a field name after `.`, found `not`"},
      {"a.", "in expression `a.`: expression ended after `.` \xE2\x80\x94 expected a field name"},
      {"5mm.x",
       "in expression `5mm.x`: field access and indexing apply to a name or to a "
       "function's result, not to a literal"},
      {"none.x",
       "in expression `none.x`: field access and indexing apply to a name or to a "
       "function's result, not to a literal"},
      {"'abc'[0]",
       "in expression `'abc'[0]`: field access and indexing apply to a name or to a "
       "function's result, not to a literal"},
      {"(1).x",
       "in expression `(1).x`: field access and indexing apply to a name or to a "
       "function's result, not to a literal"},
      {"(a + b)[0]",
       "in expression `(a + b)[0]`: field access and indexing apply to a name or to "
       "a function's result, not to an expression"},
      {"(-a).b",
       "in expression `(-a).b`: field access and indexing apply to a name or to a "
       "function's result, not to an expression"},
      {"(not a)[]",
       "in expression `(not a)[]`: field access and indexing apply to a name or to a "
       "function's result, not to an expression"},
      // Lexer refusals reach the caller with the same context.
      {"a && b",
       "in expression `a && b`: at 2: write `and`, not `&&`: there is one spelling for "
       "everything"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<Expression> parsed = try_parse(c.text);
    ASSERT_FALSE(parsed.ok()) << dump(parsed->tree, true);
    EXPECT_EQ(parsed.error().text(), c.expected);
  }
}

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Nesting is bounded, so that hostile text is refused instead of exhausting the stack, while
// 256 levels of every kind still parse.
TEST(ExprParse, NestingIsBounded) {
  struct Nesting {
    std::string prefix, innermost, suffix;
  };
  // Prefix and suffix are repeated equally often around the innermost part; `-` and `not` have
  // nothing to close. The last kind opens an index and a call in one prefix, so it goes two levels
  // down per repeat.
  const Nesting kinds[] = {
      {"(", "a", ")"},  {"-", "a", ""},      {"not ", "a", ""},   {"f(", "a", ")"},
      {"a[", "0", "]"}, {"f(1, ", "2", ")"}, {"x[f(", "0", ")]"},
  };
  for (const Nesting& kind : kinds) {
    // 256 and 257 sit on either side of the limit, and 100000 goes far past it.
    for (int levels : {256, 257, 100000}) {
      const std::string text =
          repeat(kind.prefix, levels) + kind.innermost + repeat(kind.suffix, levels);
      SCOPED_TRACE(kind.prefix + " x " + std::to_string(levels));
      Result<Expression> parsed = try_parse(text);
      // At 256 repeats the doubled kind reaches 512 levels and is refused, while the others are
      // just inside.
      const bool fits = levels * (kind.prefix == "x[f(" ? 2 : 1) <= 256;
      // root() is the message without the quoted expression, which would be very long for these
      // texts.
      ASSERT_EQ(parsed.ok(), fits) << (parsed.ok() ? "" : parsed.error().root());
      if (!fits) {
        EXPECT_NE(parsed.error().root().find(": the expression nests deeper than 256 levels"),
                  std::string::npos)
            << parsed.error().root();
      }
    }
  }
}

// Chains of operators build a tree as deep as they are long, without the parser descending: a
// long flat chain is not nesting and parses, while the tree's height is bounded, because
// everything that walks the tree recurses.
TEST(ExprParse, LongChainsAreBounded) {
  // 256 operators join 257 operands, and this passes because a chain does not count against the
  // nesting limit.
  EXPECT_TRUE(try_parse("a" + repeat(" + a", 256)).ok());
  // 1023 operators pass, and one more is refused at that operator. With no spaces, operator k
  // stands at 2k - 1, so the 1024th is at 2047.
  EXPECT_TRUE(try_parse("a" + repeat("+a", 1023)).ok());
  Result<Expression> chain = try_parse("a" + repeat("+a", 1024));
  ASSERT_FALSE(chain.ok());
  EXPECT_EQ(chain.error().root(),
            "at 2047: the expression is more than 1024 operations long; work parts of it out in a "
            "`math` node or a variable and use their results here");
  for (const char* op : {" or a", " and a", " * a", "[0]", ".x"}) {
    SCOPED_TRACE(op);
    Result<Expression> parsed = try_parse("a" + repeat(op, 100000));
    // Steps after one name are a list, not nesting.
    const bool steps = std::string(op) == "[0]" || std::string(op) == ".x";
    EXPECT_EQ(parsed.ok(), steps);
    if (!steps) {
      // Only part of the message is checked, because the position in it depends on how long the
      // operator text is.
      EXPECT_NE(parsed.error().root().find("1024 operations long"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velmor
