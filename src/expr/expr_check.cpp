/*
 * Infers the types of expression trees and uses them to reject or comment on expressions before
 * they run. Types come from the caller's lookup, and an empty optional means unknown, which the
 * comparison checks let pass rather than report. The lint check returns an error for the first
 * comparison whose operand types cannot meet. The findings check either refuses the expression
 * with one error or returns a list of suggested rewrites. Both walk the tree through a helper that
 * stops reporting after the first failure.
 */
#include "expr/expr_check.hpp"

#include <fmt/format.h>

#include "expr/expr_rewrite.hpp"
#include "expr/expr_text.hpp"

namespace velmor {
namespace {

bool is_ordering(InfixOp op) {
  return is_comparison(op) && op != InfixOp::Equal && op != InfixOp::NotEqual;
}

bool is_kind(const ValueType& type, ValueTypeKind kind) {
  return type.kind == kind;
}

bool is_status_like(const ValueType& type) {
  return type.kind == ValueTypeKind::Status || type.kind == ValueTypeKind::RunStatus ||
         type.kind == ValueTypeKind::Enum;
}

bool is_number(const ValueType& type) {
  return type.kind == ValueTypeKind::Int || type.kind == ValueTypeKind::F32;
}

// The field names before the first `[index]` or `[]`, and where the other steps begin.
std::vector<std::string> leading_fields(const std::vector<Step>& steps, std::size_t& rest) {
  std::vector<std::string> fields;
  rest = 0;
  for (const Step& step : steps) {
    const auto* field = std::get_if<FieldStep>(&step);
    if (field == nullptr) break;
    fields.push_back(field->name);
    ++rest;
  }
  return fields;
}

// Only the leading fields reach the lookup. If steps remain, the answer is an array of any when
// the next one is `[]` on an array, whatever follows it, and unknown otherwise. The loose element
// type keeps later comparisons permissive.
std::optional<ValueType> name_type(const NameExpr& name, const TypeLookup& lookup) {
  std::size_t rest = 0;
  const std::vector<std::string> fields = leading_fields(name.steps, rest);
  std::optional<ValueType> type = lookup(name.name, fields);
  if (!type) return std::nullopt;
  if (rest == name.steps.size()) return type;
  if (std::holds_alternative<AllItemsStep>(name.steps[rest]) &&
      type->kind == ValueTypeKind::Array) {
    return ValueType::array(ValueType::any());
  }
  return std::nullopt;
}

// The type of a Name operand with all its steps applied, as the length rule needs it.
std::optional<ValueType> name_type_through_steps(const NameExpr& name, const TypeLookup& lookup) {
  std::size_t rest = 0;
  const std::vector<std::string> fields = leading_fields(name.steps, rest);
  std::optional<ValueType> type = lookup(name.name, fields);
  for (std::size_t i = rest; type && i < name.steps.size(); ++i) {
    const Step& step = name.steps[i];
    if (std::holds_alternative<AllItemsStep>(step)) {
      if (type->kind != ValueTypeKind::Array) return std::nullopt;
      // The element is held in a local first, because assigning to `type` overwrites the array it
      // came from.
      ValueType element = type->element();
      type = std::move(element);
    } else if (const auto* field = std::get_if<FieldStep>(&step)) {
      if (type->kind == ValueTypeKind::Record) {
        std::optional<ValueType> found;
        for (const TypeField& f : type->fields) {
          if (f.name == field->name) {
            found = f.type;
            break;
          }
        }
        // A field the record does not declare leaves `type` empty, which also ends the loop.
        type = std::move(found);
      } else {
        type = value_type_member(*type, field->name);
      }
    } else {
      return std::nullopt;
    }
  }
  return type;
}

// Peels nested minus signs, so `-5` and `--5` both reach the literal 5. The returned reference
// points into the caller's tree and lives only as long as that tree.
const ExprNode& strip_negate(const ExprNode& node) {
  const ExprNode* current = &node;
  while (const auto* negate = current->as<NegateExpr>()) current = &*negate->operand;
  return *current;
}

// Calls `visit` on every node in walk order until it answers false.
void walk_until(const ExprNode& node, const std::function<bool(const ExprNode&)>& visit) {
  bool going = true;
  expr_walk(node, [&](const ExprNode& n) {
    if (going) going = visit(n);
  });
}

// The order of the tests picks the advice: a status compared with a boolean gets the status hint,
// and `'a' < 'b'` falls through to the ordering hint.
std::string lint_hint(InfixOp op, const ValueType& left, const ValueType& right) {
  if (is_status_like(left) || is_status_like(right)) {
    return "A status is compared against its spelling: write `<node>.verdict == 'pass'`.";
  }
  if (is_kind(left, ValueTypeKind::Bool) || is_kind(right, ValueTypeKind::Bool)) {
    return "A boolean is used directly: write `x` or `not x` rather than comparing it.";
  }
  if (is_ordering(op)) {
    return "`<`, `>`, `<=` and `>=` need numbers; `==` and `!=` are what the other kinds take.";
  }
  return "Compare two values of the same kind, or read a member of each that is a number.";
}

// Arrays are compared by their elements, so both sides are unwrapped until neither is an array: an
// array of arrays of F32 against an Int ends as F32 against Int and passes. Past that, numbers mix
// freely, while booleans and strings allow only `==` and `!=`.
bool comparable(InfixOp op, const ValueType& left, const ValueType& right) {
  ValueType l = left;
  ValueType r = right;
  while (l.kind == ValueTypeKind::Array || r.kind == ValueTypeKind::Array) {
    if (l.kind == ValueTypeKind::Array) {
      ValueType e = l.element();
      l = std::move(e);
    }
    if (r.kind == ValueTypeKind::Array) {
      ValueType e = r.element();
      r = std::move(e);
    }
  }
  auto open = [](const ValueType& t) {
    return t.kind == ValueTypeKind::Any || t.kind == ValueTypeKind::Record ||
           t.kind == ValueTypeKind::Union;
  };
  // Any, Record and Union say too little to prove a mismatch, so they pass with every operator,
  // ordering included.
  if (open(l) || open(r)) return true;
  if (is_number(l) && is_number(r)) return true;
  if (is_ordering(op)) return false;
  if (l.kind == ValueTypeKind::Bool && r.kind == ValueTypeKind::Bool) return true;
  if (l.kind == ValueTypeKind::String && r.kind == ValueTypeKind::String) return true;
  if (l.kind == ValueTypeKind::String && is_status_like(r)) return true;
  // A status-like value matches only a string, on either side; two status-like values are not
  // comparable with each other.
  return is_status_like(l) && r.kind == ValueTypeKind::String;
}

}  // namespace

// Looks at the steps of both names and access nodes anywhere in the tree, so a `[]` nested deep
// inside an operand counts.
bool expr_reads_all_items(const ExprNode& node) {
  bool found = false;
  expr_walk(node, [&](const ExprNode& n) {
    const std::vector<Step>* steps = nullptr;
    if (const auto* name = n.as<NameExpr>()) steps = &name->steps;
    if (const auto* access = n.as<AccessExpr>()) steps = &access->steps;
    if (steps == nullptr) return;
    for (const Step& step : *steps) {
      if (std::holds_alternative<AllItemsStep>(step)) found = true;
    }
  });
  return found;
}

std::optional<ValueType> expression_infer_type(const ExprNode& node, const TypeLookup& lookup) {
  switch (node.kind()) {
    case ExprKind::Number:
      return ValueType::f32();
    case ExprKind::Length:
      return ValueType::f32(Dimension{.length = 1});
    case ExprKind::Text:
      return ValueType::of(ValueTypeKind::String);
    case ExprKind::Bool:
    case ExprKind::Not:
      return ValueType::of(ValueTypeKind::Bool);
    case ExprKind::Call: {
      // A call to a name outside this list has no known type, so a comparison using its result
      // passes the lint check.
      static constexpr std::string_view kYesOrNo[] = {"any",         "all",       "contains",
                                                      "starts_with", "ends_with", "matches",
                                                      "is_present",  "is_absent"};
      const std::string& name = node.as<CallExpr>()->name;
      for (std::string_view yes_or_no : kYesOrNo) {
        if (name == yes_or_no) return ValueType::of(ValueTypeKind::Bool);
      }
      return std::nullopt;
    }
    case ExprKind::Name:
      return name_type(*node.as<NameExpr>(), lookup);
    case ExprKind::Infix: {
      const auto& infix = *node.as<InfixExpr>();
      // Arithmetic gets no type, so `a + b > 'x'` is not reported by the lint check.
      if (!is_comparison(infix.op) && infix.op != InfixOp::And && infix.op != InfixOp::Or) {
        return std::nullopt;
      }
      ValueType array_of_bool = ValueType::array(ValueType::of(ValueTypeKind::Bool));
      std::optional<ValueType> left = expression_infer_type(*infix.left, lookup);
      // A comparison or `and`/`or` over an array yields one boolean per element, and one array
      // operand is enough to decide that.
      if (left && left->kind == ValueTypeKind::Array) return array_of_bool;
      std::optional<ValueType> right = expression_infer_type(*infix.right, lookup);
      if (right && right->kind == ValueTypeKind::Array) return array_of_bool;
      // Neither operand is known to be an array here, but a `[]` somewhere inside means the result
      // might still be one. The type is left unknown instead of being claimed as a single Bool.
      if (expr_reads_all_items(*infix.left) || expr_reads_all_items(*infix.right)) {
        return std::nullopt;
      }
      return ValueType::of(ValueTypeKind::Bool);
    }
    default:
      return std::nullopt;  // None, Negate, Access
  }
}

std::optional<ValueType> expression_type(const Expression& expression, const TypeLookup& lookup) {
  return expression_infer_type(expression.tree, lookup);
}

// Fails on the first comparison whose two types are both known and cannot be compared; `and`, `or`
// and arithmetic nodes are passed over, though the walk still visits their operands.
Status expression_lint_error(const Expression& expression, const TypeLookup& lookup) {
  std::optional<std::string> finding;
  walk_until(expression.tree, [&](const ExprNode& node) {
    const auto* infix = node.as<InfixExpr>();
    if (infix == nullptr || !is_comparison(infix->op)) return true;
    std::optional<ValueType> left = expression_infer_type(*infix->left, lookup);
    std::optional<ValueType> right = expression_infer_type(*infix->right, lookup);
    if (!left || !right || comparable(infix->op, *left, *right)) return true;
    finding = fmt::format(
        "`{}` compares {} with {}, which can never be compared, so this line produces nothing on "
        "every frame rather than deciding. {}",
        expression.text, value_type_name(*left), value_type_name(*right),
        lint_hint(infix->op, *left, *right));
    return false;
  });
  if (finding) return Error(std::move(*finding));
  return ok();
}

// A refusal takes precedence: it ends the checks, and any findings gathered before it are dropped
// in favour of the error. An empty list means nothing to report.
Result<std::vector<ExpressionFinding>> expression_check_findings(const Expression& expression,
                                                                 const TypeLookup& lookup) {
  std::vector<ExpressionFinding> findings;
  std::optional<std::string> refusal;

  // A measured length compared against a number written into the expression.
  auto length_rule = [&](const ExprNode& operand, const ExprNode& other) {
    // Signs are removed first so that a limit written as `-5` is caught just like `5`.
    const ExprNode& written = strip_negate(other);
    const bool number = written.kind() == ExprKind::Number;
    if (!number && written.kind() != ExprKind::Length) return;
    const auto* name = operand.as<NameExpr>();
    if (name == nullptr) return;
    std::optional<ValueType> type = name_type_through_steps(*name, lookup);
    // Only an F32 with a nonzero length dimension counts as measured, so plain counts and ratios
    // may be compared with a literal.
    if (!type || type->kind != ValueTypeKind::F32 || type->dim.length == 0) return;
    refusal = fmt::format(
        "`{}` compares a measured length against a number written in the expression. That is a "
        "tolerance limit, and written here it is invisible to the tolerance report, has no "
        "`margin`, and cannot be bounded by operator authority{}. Use a `tolerance` node; it is "
        "one node. Comparing two measured values to each other is fine; there is no limit hiding "
        "in that.",
        expression.text,
        number ? ", and would be silently reinterpreted from pixels to millimetres the moment a "
                 "calibration is attached"
               : "");
  };

  auto boolean_rule = [&](InfixOp op, const ExprNode& literal, const ExprNode& other) {
    const auto* b = literal.as<BoolExpr>();
    if (b == nullptr) return;
    // With `x == true` both sides of this test are true, and with `x != false` both are false, so
    // the suggestion is `x`. For `x == false` and `x != true` they differ, giving `not x`.
    const bool direct = (op == InfixOp::Equal) == b->value;  // `== true` or `!= false`
    const std::string other_text = expression_text(other);
    findings.push_back(ExpressionFinding{
        fmt::format("comparing a boolean to `{}` — write it directly", b->value ? "true" : "false"),
        direct ? other_text : "not " + other_text});
  };

  walk_until(expression.tree, [&](const ExprNode& node) {
    if (const auto* infix = node.as<InfixExpr>(); infix != nullptr && is_comparison(infix->op)) {
      length_rule(*infix->left, *infix->right);
      // The literal may stand on either side, so the rule runs again with the operands swapped,
      // unless the first pass already refused.
      if (!refusal) length_rule(*infix->right, *infix->left);
      if (refusal) return false;
      if (infix->op == InfixOp::Equal || infix->op == InfixOp::NotEqual) {
        boolean_rule(infix->op, *infix->right, *infix->left);
        boolean_rule(infix->op, *infix->left, *infix->right);
      }
    } else if (const auto* name = node.as<NameExpr>(); name != nullptr && name->steps.empty()) {
      // The lookup answering for a bare name with no fields shows that it names a node. Bare names
      // the lookup does not know are left alone.
      if (lookup(name->name, {})) {
        refusal = fmt::format(
            "`{}` names a node, not a value. Write `{}.<port>`: every reference names its port, "
            "because one that does not silently changes meaning when the node's wiring changes, "
            "and `velmor rename` cannot follow it.",
            name->name, name->name);
        return false;
      }
    }
    return true;
  });
  if (refusal) return Error(std::move(*refusal));
  return findings;
}

}  // namespace velmor
