/*
 * Checks the writer that turns an expression tree back into text, once against exact strings and
 * once by parsing the written text again and comparing the two trees. Both checks draw on
 * kPrinted; the round trip adds longer texts whose exact printed form is left open. A tree
 * remembers positions from the text it was read from, so clear_positions levels both trees before
 * they are compared.
 */
#include "expr/expr_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "expr/expr_parse.hpp"

namespace velmor {
namespace {

// Sets every position in a tree to 0, so that trees read from different texts compare by shape.
void clear_positions(ExprNode& node);

// An IndexStep owns an expression of its own: in `a[b + 1]` the index holds positions too.
void clear_positions(std::vector<Step>& steps) {
  for (Step& step : steps) {
    if (auto* index = std::get_if<IndexStep>(&step)) clear_positions(*index->index);
  }
}

// A node that matches no branch is left as it is, so a new kind of node with a position or
// children needs a branch here; otherwise the round trip would compare places in two different
// texts.
void clear_positions(ExprNode& node) {
  if (auto* name = node.as<NameExpr>()) {
    name->position = 0;
    clear_positions(name->steps);
  } else if (auto* call = node.as<CallExpr>()) {
    call->position = 0;
    for (ExprNode& arg : call->args) clear_positions(arg);
  } else if (auto* access = node.as<AccessExpr>()) {
    clear_positions(*access->base);
    clear_positions(access->steps);
  } else if (auto* negate = node.as<NegateExpr>()) {
    clear_positions(*negate->operand);
  } else if (auto* inverse = node.as<NotExpr>()) {
    clear_positions(*inverse->operand);
  } else if (auto* infix = node.as<InfixExpr>()) {
    infix->position = 0;
    clear_positions(*infix->left);
    clear_positions(*infix->right);
  }
}

struct PrintedCase {
  std::string text;
  std::string printed;
};

// Infix nodes are printed in brackets, which shows the parser's grouping: in `a-b%c/d` the `%` and
// `/` bind tighter than `-` and group from the left, giving `(a - ((b % c) / d))`. Numbers come
// out without an exponent, so `1e-7` becomes `0.0000001`.
const PrintedCase kPrinted[] = {
    {"a+b*c", "(a + (b * c))"},
    {"(a + b) * c", "((a + b) * c)"},
    {"a or b and c", "(a or (b and c))"},
    {"blobs.count >= 3", "(blobs.count >= 3)"},
    {"a-b%c/d", "(a - ((b % c) / d))"},
    {"x < 1 or y <= 2 or z > 3 and w >= 4", "(((x < 1) or (y <= 2)) or ((z > 3) and (w >= 4)))"},
    {"not a == b", "not (a == b)"},
    {"not not a", "not not a"},
    {"-x", "-x"},
    {"-(a + b)", "-(a + b)"},
    {"- -2", "--2"},
    {"2.50mm", "2.5mm"},
    {"3px", "3px"},
    {"1e3", "1000"},
    {"007", "7"},
    {"0.1 + 1e-7", "(0.1 + 0.0000001)"},
    {"1e21", "1000000000000000000000"},
    {"max( a ,b )[0].y", "max(a, b)[0].y"},
    {"f()", "f()"},
    {"list[]", "list[]"},
    {"a.b[c + 1][].d", "a.b[(c + 1)][].d"},
    {"true", "true"},
    {"false", "false"},
    {"none", "none"},
    {"'a b'", "'a b'"},
    {"''", "''"},
    {"'\xC3\xA9\n'", "'\xC3\xA9\n'"},
    // An apostrophe inside a text is written escaped, so the text reads back.
    {"'it\\'s' == x", "('it\\'s' == x)"},
};

TEST(ExpressionText, WritesTreesBack) {
  for (const PrintedCase& c : kPrinted) {
    SCOPED_TRACE(c.text);
    Result<Expression> parsed = expr_parse(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    EXPECT_EQ(expression_text(parsed->tree), c.printed);
  }
}

TEST(ExpressionText, WrittenTextReadsBackAsTheSameTree) {
  const char* more[] = {
      "blobs.count >= 3 and edge.width < 4.5mm",
      "max(a[1], -b).x[] > 2 and not c",
      "f(g(h()), 'x', 2px)[0][] % 3 != -(1 - 2)",
      "1e400 + 1e-400",  // beyond the float's range: infinity and zero
      "0.30000000000000004 * 123456789.125",
  };
  std::vector<std::string> texts;
  for (const PrintedCase& c : kPrinted) texts.push_back(c.text);
  texts.insert(texts.end(), std::begin(more), std::end(more));
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Result<Expression> parsed = expr_parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    const std::string printed = expression_text(parsed->tree);
    Result<Expression> again = expr_parse(printed);
    ASSERT_TRUE(again.ok()) << printed << ": " << again.error().text();
    // Printing shifts the names: `b` is at offset 2 in `a+b*c` but at offset 6 in `(a + (b * c))`.
    ExprNode first = parsed->tree, second = again->tree;
    clear_positions(first);
    clear_positions(second);
    EXPECT_EQ(first, second) << printed;
  }
}

TEST(ExpressionText, WritesAPartOfATree) {
  Result<Expression> parsed = expr_parse("a and (b.x + 1 > 2)");
  ASSERT_TRUE(parsed.ok());
  // The dereference relies on the root being an InfixExpr, which it is because the `and` stands
  // outside the brackets.
  const auto& infix = *parsed->tree.as<InfixExpr>();
  EXPECT_EQ(expression_text(*infix.right), "((b.x + 1) > 2)");
  EXPECT_EQ(expression_text(*infix.left), "a");
}

}  // namespace
}  // namespace velmor
