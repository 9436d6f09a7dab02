// An expression written back with the value of every name, call and field access it read, for
// showing why a node answered what it did.
#pragma once

#include <string>

#include "base/result.hpp"
#include "expr/eval.hpp"

namespace velmor {

struct Explanation {
  Value value;          // the value of the whole expression
  std::string text;     // the expression with the values it read
  std::string display;  // value_display of `value`
};

// Evaluates the expression and writes it with its values; an evaluation error is returned as is.
Result<Explanation> expression_explain(const Expression& expression, const ValueResolver& resolver);

// The text of one node with the values it reads, in parentheses where binding level `level`
// needs them (0 for a whole expression). It cannot fail: a value that fails to evaluate again is
// written as its error message.
std::string explain_text(const ExprNode& node, const ValueResolver& resolver, int level);

}  // namespace velmor
