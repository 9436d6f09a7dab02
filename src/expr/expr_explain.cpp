/*
 * Rewrites an expression as text with its values filled in: names, calls and accesses are followed
 * by what they evaluate to, and operators and literals are written plainly. expression_explain
 * evaluates the whole tree first, then explain_text and write_node call each other down the tree,
 * passing the binding level that decides on brackets. Parts are evaluated again as they are
 * written, so the resolver is asked for the same names more than once.
 */
#include "expr/expr_explain.hpp"

#include "base/number_text.hpp"

namespace velmor {
namespace {

// One above the tightest infix level, so an operand requested at this level is bracketed if it is
// an infix or a `not`.
constexpr int kTightest = 7;

// Higher binds tighter, in the order the parser nests. `not` sits below the comparisons, so `not a
// == b` needs no brackets.
int binding_level(const ExprNode& node) {
  if (node.kind() == ExprKind::Not) return 3;
  const auto* infix = node.as<InfixExpr>();
  if (infix == nullptr) return kTightest;
  switch (infix->op) {
    case InfixOp::Or:
      return 1;
    case InfixOp::And:
      return 2;
    case InfixOp::Add:
    case InfixOp::Subtract:
      return 5;
    case InfixOp::Multiply:
    case InfixOp::Divide:
    case InfixOp::Remainder:
      return 6;
    default:
      return 4;  // the comparisons
  }
}

// "(value)" after a name, call or access, from evaluating that node again.
void write_value_suffix(const ExprNode& node, const ValueResolver& resolver, std::string& out) {
  Result<Value> value = expr_eval(node, resolver);
  if (value.ok()) {
    out += "(" + value_display(*value) + ")";
  } else {
    // A part that fails by itself shows its message in place and does not stop the explanation.
    out += "(<" + value.error().message() + ">)";
  }
}

void write_steps(const std::vector<Step>& steps, const ValueResolver& resolver, std::string& out) {
  for (const Step& step : steps) {
    if (const auto* field = std::get_if<FieldStep>(&step)) {
      out += "." + field->name;
    } else if (const auto* index = std::get_if<IndexStep>(&step)) {
      out += "[" + explain_text(*index->index, resolver, 0) + "]";
    } else {
      out += "[]";
    }
  }
}

std::string write_node(const ExprNode& node, const ValueResolver& resolver) {
  std::string out;
  switch (node.kind()) {
    case ExprKind::Number:
      return value_display(Value(Scalar{node.as<NumberExpr>()->value, {}, false}));
    case ExprKind::Length: {
      const auto& length = *node.as<LengthExpr>();
      return number_text(length.value) + std::string(length_unit_word(length.unit));
    }
    case ExprKind::Text:
      return "'" + node.as<TextExpr>()->text + "'";
    case ExprKind::Bool:
      return node.as<BoolExpr>()->value ? "true" : "false";
    case ExprKind::None:
      return "none";
    case ExprKind::Name: {
      const auto& name = *node.as<NameExpr>();
      out = name.name;
      write_steps(name.steps, resolver, out);
      // The node is evaluated with its steps, so `a.b` gets one value at the end and none after
      // `a`.
      write_value_suffix(node, resolver, out);
      return out;
    }
    case ExprKind::Call: {
      const auto& call = *node.as<CallExpr>();
      out = call.name + "(";
      for (std::size_t i = 0; i < call.args.size(); ++i) {
        if (i > 0) out += ", ";
        out += explain_text(call.args[i], resolver, 0);
      }
      out += ")";
      write_value_suffix(node, resolver, out);
      return out;
    }
    case ExprKind::Access: {
      const auto& access = *node.as<AccessExpr>();
      out = explain_text(*access.base, resolver, kTightest);
      write_steps(access.steps, resolver, out);
      write_value_suffix(node, resolver, out);
      return out;
    }
    case ExprKind::Negate:
      // In `-(a + b)` the sum has level 5, below 7, and keeps its brackets.
      return "-" + explain_text(*node.as<NegateExpr>()->operand, resolver, kTightest);
    case ExprKind::Not:
      return "not " + explain_text(*node.as<NotExpr>()->operand, resolver, 3);
    case ExprKind::Infix: {
      const auto& infix = *node.as<InfixExpr>();
      // The right side is asked for one level higher because chains group to the left: `a - (b -
      // c)` keeps its brackets (5 < 6), while `(a - b) - c` loses them.
      const int level = binding_level(node);
      return explain_text(*infix.left, resolver, level) + " " +
             std::string(infix_op_text(infix.op)) + " " +
             explain_text(*infix.right, resolver, level + 1);
    }
  }
  return out;
}

}  // namespace

std::string explain_text(const ExprNode& node, const ValueResolver& resolver, int level) {
  std::string text = write_node(node, resolver);
  if (binding_level(node) < level) return "(" + text + ")";
  return text;
}

Result<Explanation> expression_explain(const Expression& expression,
                                       const ValueResolver& resolver) {
  VELMOR_TRY_ASSIGN(Value value, expr_eval(expression.tree, resolver));
  Explanation explanation;
  explanation.text = explain_text(expression.tree, resolver, 0);
  // The display text must be taken before the value is moved out.
  explanation.display = value_display(value);
  explanation.value = std::move(value);
  return explanation;
}

}  // namespace velmor
