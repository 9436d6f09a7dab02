// Writes an expression tree back as expression text.
#pragma once

#include <string>

#include "expr/expr_ast.hpp"

namespace velmor {

// The text of a tree, built from the tree alone: every two-operand operation in parentheses
// ("(a + (b * c))"), numbers in their shortest decimal form, calls as "f(a, b)". Parsing the text
// gives the same tree, positions aside; an apostrophe inside a text is written `\'` so that it
// reads back.
std::string expression_text(const ExprNode& node);

}  // namespace velmor
