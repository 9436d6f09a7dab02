/*
 * Gives ExprPtr value semantics over a heap-held ExprNode, so copying an expression clones its
 * whole subtree and equality compares contents rather than addresses. It also maps infix operators
 * to their spelling.
 */
#include "expr/expr_ast.hpp"

namespace velmor {

ExprPtr::ExprPtr(ExprNode node) : node_(std::make_unique<ExprNode>(std::move(node))) {}
ExprPtr::ExprPtr(const ExprPtr& other)
    : node_(other.node_ ? std::make_unique<ExprNode>(*other.node_) : nullptr) {}
ExprPtr& ExprPtr::operator=(const ExprPtr& other) {
  // The clone is built before the old node is released, so assigning from a subtree of this same
  // expression still works.
  if (this != &other) node_ = other.node_ ? std::make_unique<ExprNode>(*other.node_) : nullptr;
  return *this;
}
ExprPtr::~ExprPtr() = default;

bool operator==(const ExprPtr& a, const ExprPtr& b) {
  // Two empty pointers are equal; an empty one never equals a filled one.
  if (!a.node_ || !b.node_) return a.node_ == b.node_;
  return *a.node_ == *b.node_;
}

// Calls with equal names and arguments still differ when their positions differ.
bool operator==(const CallExpr& a, const CallExpr& b) {
  return a.position == b.position && a.name == b.name && a.args == b.args;
}

std::string_view infix_op_text(InfixOp op) {
  switch (op) {
    case InfixOp::Add:
      return "+";
    case InfixOp::Subtract:
      return "-";
    case InfixOp::Multiply:
      return "*";
    case InfixOp::Divide:
      return "/";
    case InfixOp::Remainder:
      return "%";
    case InfixOp::Equal:
      return "==";
    case InfixOp::NotEqual:
      return "!=";
    case InfixOp::Less:
      return "<";
    case InfixOp::LessOrEqual:
      return "<=";
    case InfixOp::Greater:
      return ">";
    case InfixOp::GreaterOrEqual:
      return ">=";
    case InfixOp::And:
      return "and";
    case InfixOp::Or:
      return "or";
  }
  return "?";
}

}  // namespace velmor
