// The tree of a parsed expression. Each node owns its operands, arguments and steps; a tree is a
// plain value that copies whole and compares field by field.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "expr/expr_token.hpp"

namespace velmor {

struct ExprNode;

// Owns one node of the tree; copying copies the node and everything below it.
class ExprPtr {
 public:
  explicit ExprPtr(ExprNode node);
  ExprPtr(const ExprPtr& other);
  ExprPtr(ExprPtr&&) noexcept = default;
  ExprPtr& operator=(const ExprPtr& other);
  ExprPtr& operator=(ExprPtr&&) noexcept = default;
  ~ExprPtr();

  ExprNode& operator*() { return *node_; }
  const ExprNode& operator*() const { return *node_; }
  ExprNode* operator->() { return node_.get(); }
  const ExprNode* operator->() const { return node_.get(); }

  friend bool operator==(const ExprPtr& a, const ExprPtr& b);

 private:
  std::unique_ptr<ExprNode> node_;
};

// The operators between two operands; the code of each is its place in this list.
enum class InfixOp {
  Add,
  Subtract,
  Multiply,
  Divide,
  Remainder,
  Equal,
  NotEqual,
  Less,
  LessOrEqual,
  Greater,
  GreaterOrEqual,
  And,
  Or,
};

// The operator as the language writes it ("+", "<=", "and", ...).
std::string_view infix_op_text(InfixOp op);

// Whether the operator compares its operands (==, !=, <, <=, >, >=).
inline bool is_comparison(InfixOp op) {
  return op == InfixOp::Equal || op == InfixOp::NotEqual || op == InfixOp::Less ||
         op == InfixOp::LessOrEqual || op == InfixOp::Greater || op == InfixOp::GreaterOrEqual;
}

// Steps after a name or after a call's result: `.field`, `[index]` and `[]`.
struct FieldStep {
  std::string name;
  friend bool operator==(const FieldStep&, const FieldStep&) = default;
};
struct IndexStep {
  ExprPtr index;
  friend bool operator==(const IndexStep&, const IndexStep&) = default;
};
struct AllItemsStep {
  friend bool operator==(const AllItemsStep&, const AllItemsStep&) = default;
};
using Step = std::variant<FieldStep, IndexStep, AllItemsStep>;

// The node kinds, in the order of ExprNode's alternatives.
enum class ExprKind { Number, Length, Text, Bool, None, Name, Call, Access, Negate, Not, Infix };

struct NumberExpr {
  double value = 0;
  friend bool operator==(const NumberExpr&, const NumberExpr&) = default;
};
struct LengthExpr {
  double value = 0;
  LengthUnit unit = LengthUnit::Mm;
  friend bool operator==(const LengthExpr&, const LengthExpr&) = default;
};
struct TextExpr {
  std::string text;  // escapes resolved
  friend bool operator==(const TextExpr&, const TextExpr&) = default;
};
struct BoolExpr {
  bool value = false;
  friend bool operator==(const BoolExpr&, const BoolExpr&) = default;
};
struct NoneExpr {
  friend bool operator==(const NoneExpr&, const NoneExpr&) = default;
};
// A name not followed by `(`: a reference such as `blobs.areas[0]`, its first word and its steps.
struct NameExpr {
  std::size_t position = 0;  // of the name token, in characters
  std::string name;
  std::vector<Step> steps;
  friend bool operator==(const NameExpr&, const NameExpr&) = default;
};
struct CallExpr {
  std::size_t position = 0;  // of the function name, in characters
  std::string name;
  std::vector<ExprNode> args;
  friend bool operator==(const CallExpr&, const CallExpr&);
};
// Steps written after a call: `max(a, b).x[0]`.
struct AccessExpr {
  ExprPtr base;             // always a Call
  std::vector<Step> steps;  // never empty
  friend bool operator==(const AccessExpr&, const AccessExpr&) = default;
};
struct NegateExpr {
  ExprPtr operand;
  friend bool operator==(const NegateExpr&, const NegateExpr&) = default;
};
struct NotExpr {
  ExprPtr operand;
  friend bool operator==(const NotExpr&, const NotExpr&) = default;
};
struct InfixExpr {
  InfixOp op = InfixOp::Add;
  std::size_t position = 0;  // of the operator token, in characters
  ExprPtr left;
  ExprPtr right;
  friend bool operator==(const InfixExpr&, const InfixExpr&) = default;
};

struct ExprNode {
  std::variant<NumberExpr, LengthExpr, TextExpr, BoolExpr, NoneExpr, NameExpr, CallExpr, AccessExpr,
               NegateExpr, NotExpr, InfixExpr>
      node;

  ExprKind kind() const { return static_cast<ExprKind>(node.index()); }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&node);
  }
  template <typename T>
  T* as() {
    return std::get_if<T>(&node);
  }
  friend bool operator==(const ExprNode&, const ExprNode&) = default;
};

}  // namespace velmor
