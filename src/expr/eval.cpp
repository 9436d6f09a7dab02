#include "expr/eval.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "expr/builtin.hpp"
#include "value/value_type.hpp"

namespace velmor {
namespace {

bool is_plain(const Dimension& dim) {
  return dim == Dimension{};
}

// A Bool is its value; a run status is true only when ok; everything else is undecided.
std::optional<bool> truth(const Value& value) {
  if (const bool* b = std::get_if<bool>(&value.variant())) return *b;
  if (const auto* status = std::get_if<RunStatus>(&value.variant())) {
    return *status == RunStatus::ok;
  }
  return std::nullopt;
}

Value truth_rule(InfixOp op, const Value& left, const Value& right) {
  const std::optional<bool> l = truth(left);
  const std::optional<bool> r = truth(right);
  if (op == InfixOp::And) {
    if (l == false || r == false) return Value(false);
    if (l == true && r == true) return Value(true);
    return absent_or_mismatch(left, right, "`and` needs booleans");
  }
  if (l == true || r == true) return Value(true);
  if (l == false && r == false) return Value(false);
  return absent_or_mismatch(left, right, "`or` needs booleans");
}

// The bare-number rule: a number written without a unit takes the quantity of the number beside
// it, so `edge.width > 5` compares against 5 of the width's unit.
void apply_bare_rule(Value& left, Value& right, bool left_bare, bool right_bare) {
  auto adopt = [](Value& bare, const Value& other) {
    auto* scalar = std::get_if<Scalar>(&bare.variant());
    if (scalar == nullptr || !is_plain(scalar->dim)) return;
    if (const auto* other_scalar = std::get_if<Scalar>(&other.variant())) {
      scalar->dim = other_scalar->dim;
      scalar->calibrated = other_scalar->calibrated;
    } else if (std::holds_alternative<std::int64_t>(other.variant())) {
      scalar->dim = {};
      scalar->calibrated = false;
    }
  };
  auto is_number = [](const Value& v) {
    return v.kind() == ValueKind::Scalar || v.kind() == ValueKind::Int;
  };
  if (left_bare && is_number(right)) adopt(left, right);
  if (right_bare && is_number(left)) adopt(right, left);
}

// Only the status words equal a text; the comparison is of bytes.
std::optional<bool> text_equality(const Value& a, const Value& b) {
  const auto* text = std::get_if<std::string>(&a.variant());
  if (text == nullptr) return std::nullopt;
  if (const auto* other = std::get_if<std::string>(&b.variant())) return *text == *other;
  if (const auto* verdict = std::get_if<Verdict>(&b.variant())) {
    return *text == verdict_word(*verdict);
  }
  if (const auto* status = std::get_if<RunStatus>(&b.variant())) {
    return *text == run_status_word(*status);
  }
  if (const auto* domain = value_get_if<DomainStatus>(&b.variant())) {
    return *text == domain->value;
  }
  return std::nullopt;
}

std::optional<bool> equality_only(const Value& left, const Value& right) {
  if (const bool* l = std::get_if<bool>(&left.variant())) {
    if (const bool* r = std::get_if<bool>(&right.variant())) return *l == *r;
    return std::nullopt;
  }
  if (auto eq = text_equality(left, right)) return eq;
  return text_equality(right, left);
}

bool compare_numbers(InfixOp op, double l, double r) {
  switch (op) {
    case InfixOp::Equal:
      return l == r;
    case InfixOp::NotEqual:
      return l != r;
    case InfixOp::Less:
      return l < r;
    case InfixOp::LessOrEqual:
      return l <= r;
    case InfixOp::Greater:
      return l > r;
    default:
      return l >= r;
  }
}

// Exponents that add or subtract; none when one leaves the range a dimension holds.
std::optional<Dimension> combine(const Dimension& a, const Dimension& b, int sign) {
  auto one = [&](std::int8_t x, std::int8_t y, std::int8_t& out) {
    const int v = int{x} + sign * int{y};
    if (v < std::numeric_limits<std::int8_t>::min() || v > std::numeric_limits<std::int8_t>::max())
      return false;
    out = static_cast<std::int8_t>(v);
    return true;
  };
  Dimension d;
  if (!one(a.length, b.length, d.length) || !one(a.angle, b.angle, d.angle) ||
      !one(a.time, b.time, d.time) || !one(a.intensity, b.intensity, d.intensity) ||
      !one(a.count, b.count, d.count))
    return std::nullopt;
  return d;
}

// The depth of a chain's left spine held without allocating.
constexpr std::size_t kShortSpine = 16;

Error budget_error() {
  return Error(fmt::format(
      "this expression builds more than {} list items in one evaluation; it was stopped so that "
      "it cannot exhaust the memory of the line",
      kEvalItemLimit));
}

template <typename F>
Result<Value> map_items(const Array& array, EvalBudget& budget, F&& each) {
  VELMOR_CHECK(budget.spend(array.items.size()));
  Array out;
  out.items.reserve(array.items.size());
  for (const Value& item : array.items) {
    VELMOR_TRY_ASSIGN(Value mapped, each(item));
    out.items.push_back(std::move(mapped));
  }
  return Value(std::move(out));
}

}  // namespace

Status EvalBudget::spend(std::size_t items) {
  if (items > kEvalItemLimit - used_) {
    used_ = kEvalItemLimit;
    return budget_error();
  }
  used_ += items;
  return ok();
}

Status EvalBudget::spend_copy(const Value& value) {
  if (value.kind() != ValueKind::Array && value.kind() != ValueKind::Record) return ok();
  return spend(value_item_count(value));
}

std::size_t value_item_count(const Value& value) {
  if (const auto* array = std::get_if<Array>(&value.variant())) {
    std::size_t n = array->items.size();
    for (const Value& item : array->items) n += value_item_count(item);
    return n;
  }
  if (const auto* record = std::get_if<Record>(&value.variant())) {
    std::size_t n = 0;
    for (const RecordField& field : record->fields) n += value_item_count(field.value);
    return n;
  }
  return 0;
}

std::optional<Scalar> value_number(const Value& value) {
  if (const auto* scalar = std::get_if<Scalar>(&value.variant())) return *scalar;
  if (const auto* i = std::get_if<std::int64_t>(&value.variant())) {
    return Scalar{static_cast<double>(*i), {}, false};
  }
  return std::nullopt;
}

bool same_quantity(const Scalar& a, const Scalar& b) {
  if (!(a.dim == b.dim)) return false;
  return a.dim.length == 0 || a.calibrated == b.calibrated;
}

std::string value_type_text(const Value& value) {
  return value_type_name(value_type(value));
}

bool expr_is_bare(const ExprNode& node) {
  const ExprNode* current = &node;
  while (const auto* negate = current->as<NegateExpr>()) current = &*negate->operand;
  return current->kind() == ExprKind::Number;
}

Value absent_or_mismatch(const Value& left, const Value& right, std::string_view message) {
  if (left.is_absent()) return left;
  if (right.is_absent()) return right;
  return absent_none(
      fmt::format("{}, got {} and {}", message, value_type_text(left), value_type_text(right)));
}

Value expr_arith(InfixOp op, const Value& left, const Value& right) {
  if (left.is_absent()) return left;
  if (right.is_absent()) return right;
  const std::optional<Scalar> l = value_number(left);
  const std::optional<Scalar> r = value_number(right);
  const std::string_view op_text = infix_op_text(op);
  if (!l || !r) {
    return absent_none(fmt::format("`{}` needs numbers, got {} and {}", op_text,
                                   value_type_text(left), value_type_text(right)));
  }
  if (op == InfixOp::Add || op == InfixOp::Subtract || op == InfixOp::Remainder) {
    if (!same_quantity(*l, *r)) {
      return absent_none(fmt::format("cannot use `{}` on {} and {} — different quantities", op_text,
                                     scalar_measure_text(*l), scalar_measure_text(*r)));
    }
    Scalar out = *l;
    if (op == InfixOp::Add) {
      out.value = l->value + r->value;
    } else if (op == InfixOp::Subtract) {
      out.value = l->value - r->value;
    } else {
      if (r->value == 0) return absent_none("remainder by zero");
      out.value = std::fmod(l->value, r->value);
    }
    return Value(out);
  }
  if (l->dim.length != 0 && r->dim.length != 0 && l->calibrated != r->calibrated) {
    return absent_none(fmt::format(
        "cannot use `{}` on {} and {}: one was measured in mm and the other in px, so they come "
        "from cameras with different calibrations",
        op_text, scalar_measure_text(*l), scalar_measure_text(*r)));
  }
  const bool divide = op == InfixOp::Divide;
  if (divide && r->value == 0) return absent_none("division by zero");
  const std::optional<Dimension> dim = combine(l->dim, r->dim, divide ? -1 : 1);
  if (!dim) {
    return absent_none(
        fmt::format("`{}` of {} and {} gives a quantity whose exponents are too "
                    "large to hold",
                    op_text, scalar_measure_text(*l), scalar_measure_text(*r)));
  }
  Scalar out;
  out.value = divide ? l->value / r->value : l->value * r->value;
  out.dim = *dim;
  out.calibrated = dim->length != 0 &&
                   ((l->dim.length != 0 && l->calibrated) || (r->dim.length != 0 && r->calibrated));
  return Value(out);
}

Value expr_compare(InfixOp op, const Value& left, const Value& right) {
  if (left.is_absent()) return left;
  if (right.is_absent()) return right;
  if (const std::optional<bool> equal = equality_only(left, right)) {
    if (op == InfixOp::Equal) return Value(*equal);
    if (op == InfixOp::NotEqual) return Value(!*equal);
    return absent_none(
        fmt::format("`{}` needs numbers; these values can only be compared with `==` or `!=`",
                    infix_op_text(op)));
  }
  const std::optional<Scalar> l = value_number(left);
  const std::optional<Scalar> r = value_number(right);
  if (l && r) {
    if (!same_quantity(*l, *r)) {
      return absent_none(fmt::format("cannot compare {} with {} — different quantities",
                                     scalar_measure_text(*l), scalar_measure_text(*r)));
    }
    return Value(compare_numbers(op, l->value, r->value));
  }
  return absent_none(
      fmt::format("cannot compare {} with {}", value_type_text(left), value_type_text(right)));
}

Value expr_negate(const Value& value) {
  if (value.is_absent()) return value;
  if (const auto* i = std::get_if<std::int64_t>(&value.variant())) {
    return Value(Scalar{-static_cast<double>(*i), {}, false});
  }
  if (const auto* scalar = std::get_if<Scalar>(&value.variant())) {
    return Value(Scalar{-scalar->value, scalar->dim, scalar->calibrated});
  }
  return absent_none(fmt::format("cannot negate {}", value_type_text(value)));
}

Value expr_not(const Value& value) {
  if (value.is_absent()) return value;
  if (const bool* b = std::get_if<bool>(&value.variant())) return Value(!*b);
  if (const auto* status = std::get_if<RunStatus>(&value.variant())) {
    return Value(*status != RunStatus::ok);
  }
  return absent_none(fmt::format("`not` needs a boolean, got {}", value_type_text(value)));
}

Result<Value> list_pairing(InfixOp op, const Value& left, const Value& right, bool left_bare,
                           bool right_bare, EvalBudget& budget) {
  const auto* left_list = std::get_if<Array>(&left.variant());
  const auto* right_list = std::get_if<Array>(&right.variant());
  if (left_list != nullptr && right_list != nullptr) {
    const std::size_t n = left_list->items.size();
    if (n != right_list->items.size()) {
      return absent_none(fmt::format(
          "`{}` between a list of {} and a list of {}: two lists go item for item, and any other "
          "pairing is a guess",
          infix_op_text(op), n, right_list->items.size()));
    }
    VELMOR_CHECK(budget.spend(n));
    Array out;
    out.items.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      VELMOR_TRY_ASSIGN(Value paired, list_pairing(op, left_list->items[i], right_list->items[i],
                                                   left_bare, right_bare, budget));
      out.items.push_back(std::move(paired));
    }
    return Value(std::move(out));
  }
  if (left_list != nullptr) {
    return map_items(*left_list, budget, [&](const Value& item) {
      return list_pairing(op, item, right, left_bare, right_bare, budget);
    });
  }
  if (right_list != nullptr) {
    return map_items(*right_list, budget, [&](const Value& item) {
      return list_pairing(op, left, item, left_bare, right_bare, budget);
    });
  }
  if (op == InfixOp::Multiply || op == InfixOp::Divide) return expr_arith(op, left, right);
  if (!left_bare && !right_bare) {
    if (is_comparison(op)) return expr_compare(op, left, right);
    if (op == InfixOp::And || op == InfixOp::Or) return truth_rule(op, left, right);
    return expr_arith(op, left, right);
  }
  Value l = left;
  Value r = right;
  apply_bare_rule(l, r, left_bare, right_bare);
  if (is_comparison(op)) return expr_compare(op, l, r);
  if (op == InfixOp::And || op == InfixOp::Or) return truth_rule(op, l, r);
  return expr_arith(op, l, r);
}

Result<Value> expr_index(Value value, std::span<const Step> steps, const ValueResolver& resolver,
                         EvalBudget& budget) {
  for (std::size_t s = 0; s < steps.size(); ++s) {
    const Step& step = steps[s];
    if (const auto* field = std::get_if<FieldStep>(&step)) {
      value = value_member(value, field->name);
    } else if (const auto* index_step = std::get_if<IndexStep>(&step)) {
      VELMOR_TRY_ASSIGN(Value index, expr_eval(*index_step->index, resolver, budget));
      if (const std::optional<Scalar> number = value_number(index)) {
        const double v = number->value;
        if (v < 0 || v - std::trunc(v) != 0) {
          value = absent_none(fmt::format("`{}` is not a valid index", number_text(v)));
        } else {
          constexpr double kBeyond = 18446744073709551616.0;  // 2^64
          const std::uint64_t position = v >= kBeyond ? std::numeric_limits<std::uint64_t>::max()
                                                      : static_cast<std::uint64_t>(v);
          value = value_index(value, position);
        }
      } else if (index.is_absent()) {
        value = std::move(index);
      } else {
        value = absent_none("an index must be a number");
      }
    } else {
      if (value.is_absent()) return value;
      const auto* array = std::get_if<Array>(&value.variant());
      if (array == nullptr) {
        return absent_none(
            fmt::format("`[]` reads each item of a list, and this is {}", value_type_text(value)));
      }
      const std::span<const Step> rest = steps.subspan(s + 1);
      return map_items(*array, budget,
                       [&](const Value& item) { return expr_index(item, rest, resolver, budget); });
    }
  }
  return value;
}

Result<Value> expr_eval(const ExprNode& node, const ValueResolver& resolver, EvalBudget& budget) {
  switch (node.kind()) {
    case ExprKind::Number:
      return Value(Scalar{node.as<NumberExpr>()->value, {}, false});
    case ExprKind::Length: {
      const auto& length = *node.as<LengthExpr>();
      return Value(Scalar{length.value, Dimension{.length = 1}, length.unit == LengthUnit::Mm});
    }
    case ExprKind::Text:
      return Value(node.as<TextExpr>()->text);
    case ExprKind::Bool:
      return Value(node.as<BoolExpr>()->value);
    case ExprKind::None:
      return Value(Absence{});
    case ExprKind::Name: {
      const auto& name = *node.as<NameExpr>();
      std::span<const Step> steps = name.steps;
      if (!steps.empty()) {
        if (const auto* field = std::get_if<FieldStep>(&steps.front())) {
          if (auto member = resolver.lookup_member(name.name, field->name)) {
            if (!member->ok() || steps.size() == 1) return std::move(*member);
            return expr_index(std::move(*member).value(), steps.subspan(1), resolver, budget);
          }
        }
      }
      Result<Value> head = resolver.lookup_name(name.name);
      if (!head.ok() || steps.empty()) return head;
      return expr_index(std::move(head).value(), steps, resolver, budget);
    }
    case ExprKind::Call: {
      const auto& call = *node.as<CallExpr>();
      std::vector<Value> args;
      args.reserve(call.args.size());
      for (const ExprNode& arg : call.args) {
        VELMOR_TRY_ASSIGN(Value value, expr_eval(arg, resolver, budget));
        args.push_back(std::move(value));
      }
      if (auto answer = resolver.call_function(call.name, args)) return std::move(*answer);
      return expr_call_builtin(call.name, args, budget);
    }
    case ExprKind::Access: {
      const auto& access = *node.as<AccessExpr>();
      VELMOR_TRY_ASSIGN(Value base, expr_eval(*access.base, resolver, budget));
      return expr_index(std::move(base), access.steps, resolver, budget);
    }
    case ExprKind::Negate: {
      VELMOR_TRY_ASSIGN(Value operand,
                        expr_eval(*node.as<NegateExpr>()->operand, resolver, budget));
      if (const auto* array = std::get_if<Array>(&operand.variant())) {
        return map_items(*array, budget,
                         [](const Value& item) -> Result<Value> { return expr_negate(item); });
      }
      return expr_negate(operand);
    }
    case ExprKind::Not: {
      VELMOR_TRY_ASSIGN(Value operand, expr_eval(*node.as<NotExpr>()->operand, resolver, budget));
      if (const auto* array = std::get_if<Array>(&operand.variant())) {
        return map_items(*array, budget,
                         [](const Value& item) -> Result<Value> { return expr_not(item); });
      }
      return expr_not(operand);
    }
    case ExprKind::Infix: {
      // A long chain such as a sum of many terms leans left: its left spine is walked down
      // without recursing and worked back up, so the chain's length costs no stack. A short
      // spine, the common case, is held on the stack rather than the heap.
      std::size_t depth = 0;
      const ExprNode* innermost = &node;
      while (const auto* infix = innermost->as<InfixExpr>()) {
        ++depth;
        innermost = &*infix->left;
      }
      std::array<const InfixExpr*, kShortSpine> short_spine{};
      std::vector<const InfixExpr*> long_spine(depth > kShortSpine ? depth : 0);
      const std::span<const InfixExpr*> spine(
          depth > kShortSpine ? long_spine.data() : short_spine.data(), depth);
      const ExprNode* down = &node;
      for (const InfixExpr*& link : spine) {
        link = down->as<InfixExpr>();
        down = &*link->left;
      }
      // Each operand stays in its result; the running value is built in place each step.
      std::optional<Value> left;
      {
        Result<Value> first = expr_eval(*innermost, resolver, budget);
        if (!first.ok()) return first.error();
        left.emplace(std::move(first).value());
      }
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const InfixExpr& infix = **it;
        const Result<Value> right = expr_eval(*infix.right, resolver, budget);
        if (!right.ok()) return right.error();
        Result<Value> next = list_pairing(infix.op, *left, *right, expr_is_bare(*infix.left),
                                          expr_is_bare(*infix.right), budget);
        if (!next.ok()) return next.error();
        left.emplace(std::move(next).value());
      }
      return std::move(*left);
    }
  }
  return Value(Absence{});
}

Result<Value> expr_eval(const ExprNode& node, const ValueResolver& resolver) {
  EvalBudget budget;
  return expr_eval(node, resolver, budget);
}

Result<Value> expression_eval(const Expression& expression, const ValueResolver& resolver) {
  return expr_eval(expression.tree, resolver);
}

}  // namespace velmor
