// The parser of the expression language: the text of one expression into its tree.
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"
#include "expr/expr_ast.hpp"

namespace velmor {

// A parsed expression: its source text exactly as given (not trimmed) and its tree, whose
// positions count characters of `text` from 0.
struct Expression {
  std::string text;
  ExprNode tree;
  friend bool operator==(const Expression&, const Expression&) = default;
};

// How deeply an expression may nest: parentheses, prefix operators, calls, index expressions and
// the height of its tree all count. Deeper text is refused rather than risking the stack.
inline constexpr int kExprMaxDepth = 256;

// Parses one expression. Every failure carries the context "in expression `{text}`"; an empty
// text and a token left over after a whole expression are refused with one message that begins
// the same way.
Result<Expression> expr_parse(std::string_view text);

}  // namespace velmor
