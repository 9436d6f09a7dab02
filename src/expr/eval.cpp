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

// The bare-number rule for one bare operand: a number written without a unit takes the quantity
// of the number beside it, so `edge.width > 5` compares against 5 of the width's unit.
void adopt_quantity(Value& bare, const Value& other) {
  auto* scalar = std::get_if<Scalar>(&bare.variant());
  if (scalar == nullptr || !is_plain(scalar->dim)) return;
  if (const auto* other_scalar = std::get_if<Scalar>(&other.variant())) {
    scalar->dim = other_scalar->dim;
    scalar->calibrated = other_scalar->calibrated;
  } else if (std::holds_alternative<std::int64_t>(other.variant())) {
    scalar->dim = {};
    scalar->calibrated = false;
  }
}

// Whether the bare-number rule applies: a bare operand, and an operator other than `*` and `/`,
// whose quantities combine whatever they are.
bool takes_bare_rule(InfixOp op, bool left_bare, bool right_bare) {
  return (left_bare || right_bare) && op != InfixOp::Multiply && op != InfixOp::Divide;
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

// The answer of the commonest pairings of single values, each as the general rules below give
// it, without their search through the kinds: two numbers of one quantity compared, two
// booleans joined, and a text set against a verdict. None for every other pairing. Inlined into
// both its callers, the item-by-item pairing of lists among them.
[[gnu::always_inline]] inline std::optional<bool> plain_pairing(InfixOp op, const Value& left,
                                                                const Value& right) {
  if (is_comparison(op)) {
    const auto* l = std::get_if<Scalar>(&left.variant());
    const auto* r = std::get_if<Scalar>(&right.variant());
    if (l != nullptr && r != nullptr) {
      if (!same_quantity(*l, *r)) return std::nullopt;
      return compare_numbers(op, l->value, r->value);
    }
    if (op != InfixOp::Equal && op != InfixOp::NotEqual) return std::nullopt;
    const auto* verdict = std::get_if<Verdict>(&left.variant());
    const auto* text = std::get_if<std::string>(&right.variant());
    if (verdict == nullptr || text == nullptr) {
      verdict = std::get_if<Verdict>(&right.variant());
      text = std::get_if<std::string>(&left.variant());
    }
    if (verdict == nullptr || text == nullptr) return std::nullopt;
    return (*text == verdict_word(*verdict)) == (op == InfixOp::Equal);
  }
  if (op != InfixOp::And && op != InfixOp::Or) return std::nullopt;
  const bool* l = std::get_if<bool>(&left.variant());
  const bool* r = std::get_if<bool>(&right.variant());
  if (l == nullptr || r == nullptr) return std::nullopt;
  return op == InfixOp::And ? *l && *r : *l || *r;
}

// An infix operator on two single values by the general rules, the bare-number rule already
// applied.
Value general_pairing(InfixOp op, const Value& left, const Value& right) {
  if (is_comparison(op)) return expr_compare(op, left, right);
  if (op == InfixOp::And || op == InfixOp::Or) return truth_rule(op, left, right);
  return expr_arith(op, left, right);
}

// An infix operator on two single values, the bare-number rule already applied.
Value single_pairing(InfixOp op, const Value& left, const Value& right) {
  if (const std::optional<bool> answer = plain_pairing(op, left, right)) return Value(*answer);
  return general_pairing(op, left, right);
}

// An infix operator on two single values under the bare-number rule. Only a bare operand is
// copied, to take the quantity of the number beside it; the left one first, so that the right
// one takes the quantity the left one has then.
Value bare_pairing(InfixOp op, const Value& left, const Value& right, bool left_bare,
                   bool right_bare) {
  if (left_bare && right_bare) {
    Value l = left;
    Value r = right;
    adopt_quantity(l, r);
    adopt_quantity(r, l);
    return single_pairing(op, l, r);
  }
  if (left_bare) {
    Value l = left;
    adopt_quantity(l, right);
    return single_pairing(op, l, right);
  }
  Value r = right;
  adopt_quantity(r, left);
  return single_pairing(op, left, r);
}

// The value a length literal stands for: a length in millimetres (calibrated) or pixels.
Scalar length_scalar(const LengthExpr& length) {
  return Scalar{length.value, Dimension{.length = 1}, length.unit == LengthUnit::Mm};
}

// A comparison of a single value with a literal written in the expression, answered without
// making a value of the literal: what plain_pairing gives once the literal is made and the
// bare-number rule applied, for a number beside a number and a text beside a verdict or a text.
// `other` is not bare. None for every other pairing, which then takes the general way.
std::optional<bool> literal_pairing(InfixOp op, const ExprNode& literal, const Value& other,
                                    bool literal_left) {
  auto ordered = [&](double literal_value, double other_value) {
    return literal_left ? compare_numbers(op, literal_value, other_value)
                        : compare_numbers(op, other_value, literal_value);
  };
  switch (literal.kind()) {
    case ExprKind::Number: {
      // A bare number takes the quantity of the number beside it, so the two always agree.
      const auto* scalar = std::get_if<Scalar>(&other.variant());
      if (scalar == nullptr) return std::nullopt;
      return ordered(literal.as<NumberExpr>()->value, scalar->value);
    }
    case ExprKind::Length: {
      const auto* scalar = std::get_if<Scalar>(&other.variant());
      if (scalar == nullptr) return std::nullopt;
      const Scalar made = length_scalar(*literal.as<LengthExpr>());
      if (!same_quantity(made, *scalar)) return std::nullopt;
      return ordered(made.value, scalar->value);
    }
    case ExprKind::Text: {
      if (op != InfixOp::Equal && op != InfixOp::NotEqual) return std::nullopt;
      const std::string& text = literal.as<TextExpr>()->text;
      if (const auto* verdict = std::get_if<Verdict>(&other.variant())) {
        return (text == verdict_word(*verdict)) == (op == InfixOp::Equal);
      }
      if (const auto* other_text = std::get_if<std::string>(&other.variant())) {
        return (text == *other_text) == (op == InfixOp::Equal);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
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
  if (!takes_bare_rule(op, left_bare, right_bare)) return single_pairing(op, left, right);
  return bare_pairing(op, left, right, left_bare, right_bare);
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

namespace {

// One operand of an infix node as the evaluation holds it: a boolean not yet made a value, a
// value the resolver holds, a literal of the expression not yet made a value, or a value made
// here. Operands of the common decisions so never become values of their own.
class Operand {
 public:
  // Sets only what says which form the operand has: a zeroed whole would cost more than the
  // decision it holds.
  Operand() noexcept {}

  bool is_plain() const { return plain_; }
  bool truth() const { return truth_; }
  const ExprNode* literal() const { return literal_; }

  void set_plain(bool truth) {
    plain_ = true;
    truth_ = truth;
  }
  void set_held(const Value& value) { held_ = &value; }
  void set_literal(const ExprNode& node) { literal_ = &node; }
  Value& make(Value value) { return made_.emplace(std::move(value)); }

  // The operand as a value, made now where it is not one yet.
  template <typename Eval>
  const Value& value(Eval&& eval) {
    if (held_ != nullptr) return *held_;
    if (made_) return *made_;
    if (plain_) return made_.emplace(truth_);
    return made_.emplace(eval(*literal_));
  }
  // The operand as the value an evaluation gives.
  Value take() {
    if (plain_) return Value(truth_);
    if (held_ != nullptr) return *held_;
    return std::move(*made_);
  }

 private:
  const Value* held_ = nullptr;
  const ExprNode* literal_ = nullptr;
  std::optional<Value> made_;
  bool plain_ = false;
  bool truth_ = false;
};

bool is_literal(ExprKind kind) {
  return kind == ExprKind::Number || kind == ExprKind::Length || kind == ExprKind::Text;
}

// One evaluation: the names' resolver, the list budget and the failure that stopped it. Each node
// gives its value straight into the place that holds it, and the operands of a chain are read
// where they lie: a member the resolver holds is not copied, a literal beside a single value is
// compared without becoming a value, and a boolean stays a plain one until a value is needed.
class Evaluator {
 public:
  Evaluator(const ValueResolver& resolver, EvalBudget& budget)
      : resolver_(resolver), budget_(budget) {}

  // The node's value; once failed() the value means nothing and the failure is in take_failure.
  Value eval(const ExprNode& node);

  bool failed() const { return failure_.has_value(); }
  Error take_failure() { return std::move(*failure_); }

 private:
  Value fail(Error error) {
    failure_.emplace(std::move(error));
    return Value();
  }
  Value take(Result<Value>&& result) {
    if (!result.ok()) return fail(std::move(result).error());
    return std::move(result).value();
  }
  // Each kind's work is a function of its own, so that eval, entered for every node, keeps a
  // small frame.
  [[gnu::noinline]] Value unary(const ExprNode& node);
  [[gnu::noinline]] Value name(const NameExpr& name);
  [[gnu::noinline]] Value call(const CallExpr& call);
  [[gnu::noinline]] Value chain(const ExprNode& node);
  void operand(const ExprNode& node, Operand& out);
  void infix(const InfixExpr& infix, std::size_t depth, Operand& out);
  void pair(const InfixExpr& infix, Operand& left, Operand& right, Operand& out);
  Value pair_values(const InfixExpr& infix, const Value& left, const Value& right);
  // The depth of the node's left spine of infix nodes, itself included.
  static std::size_t spine_depth(const ExprNode& node, const ExprNode** innermost);

  const ValueResolver& resolver_;
  EvalBudget& budget_;
  std::optional<Error> failure_;
};

Value Evaluator::eval(const ExprNode& node) {
  switch (node.kind()) {
    case ExprKind::Number:
      return Value(Scalar{node.as<NumberExpr>()->value, {}, false});
    case ExprKind::Length:
      return Value(length_scalar(*node.as<LengthExpr>()));
    case ExprKind::Text:
      return Value(node.as<TextExpr>()->text);
    case ExprKind::Bool:
      return Value(node.as<BoolExpr>()->value);
    case ExprKind::None:
      return Value(Absence{});
    case ExprKind::Name:
      return name(*node.as<NameExpr>());
    case ExprKind::Call:
      return call(*node.as<CallExpr>());
    case ExprKind::Access:
    case ExprKind::Negate:
    case ExprKind::Not:
      return unary(node);
    case ExprKind::Infix:
      return chain(node);
  }
  return Value(Absence{});
}

Value Evaluator::unary(const ExprNode& node) {
  if (const auto* access = node.as<AccessExpr>()) {
    Value base = eval(*access->base);
    if (failed()) return base;
    return take(expr_index(std::move(base), access->steps, resolver_, budget_));
  }
  const bool negate = node.kind() == ExprKind::Negate;
  Value operand = eval(negate ? *node.as<NegateExpr>()->operand : *node.as<NotExpr>()->operand);
  if (failed()) return operand;
  if (const auto* array = std::get_if<Array>(&operand.variant())) {
    return take(map_items(*array, budget_, [negate](const Value& item) -> Result<Value> {
      return negate ? expr_negate(item) : expr_not(item);
    }));
  }
  return negate ? expr_negate(operand) : expr_not(operand);
}

Value Evaluator::name(const NameExpr& name) {
  const std::span<const Step> steps = name.steps;
  if (!steps.empty()) {
    if (const auto* field = std::get_if<FieldStep>(&steps.front())) {
      if (const Value* member = resolver_.lookup_member(name.name, field->name)) {
        if (steps.size() == 1) return *member;
        return take(expr_index(*member, steps.subspan(1), resolver_, budget_));
      }
    }
  }
  Result<Value> head = resolver_.lookup_name(name.name);
  if (!head.ok() || steps.empty()) return take(std::move(head));
  return take(expr_index(std::move(head).value(), steps, resolver_, budget_));
}

Value Evaluator::call(const CallExpr& call) {
  std::vector<Value> args;
  args.reserve(call.args.size());
  for (const ExprNode& arg : call.args) {
    args.push_back(eval(arg));
    if (failed()) return Value();
  }
  if (auto answer = resolver_.call_function(call.name, args)) return take(std::move(*answer));
  return take(expr_call_builtin(call.name, args, budget_));
}

std::size_t Evaluator::spine_depth(const ExprNode& node, const ExprNode** innermost) {
  std::size_t depth = 0;
  const ExprNode* down = &node;
  while (const auto* link = down->as<InfixExpr>()) {
    ++depth;
    down = &*link->left;
  }
  *innermost = down;
  return depth;
}

// A short chain, the common case, is worked out by recursion, each operand read where it lies. A
// long one such as a sum of many terms leans left: its left spine is walked down without
// recursing and worked back up, so the chain's length costs no stack.
Value Evaluator::chain(const ExprNode& node) {
  const ExprNode* innermost = nullptr;
  const std::size_t depth = spine_depth(node, &innermost);
  if (depth <= kShortSpine) {
    Operand out;
    infix(*node.as<InfixExpr>(), depth, out);
    if (failed()) return Value();
    return out.take();
  }
  std::vector<const InfixExpr*> spine(depth);
  const ExprNode* down = &node;
  for (const InfixExpr*& link : spine) {
    link = down->as<InfixExpr>();
    down = &*link->left;
  }
  Value left = eval(*innermost);
  for (auto it = spine.rbegin(); it != spine.rend() && !failed(); ++it) {
    Value right = eval(*(*it)->right);
    if (failed()) break;
    left = pair_values(**it, left, right);
  }
  return left;
}

// The operand's value, or where it lies: a short chain is worked out into `out`, a member the
// resolver holds and a literal are only pointed at.
void Evaluator::operand(const ExprNode& node, Operand& out) {
  const ExprKind kind = node.kind();
  if (kind == ExprKind::Infix) {
    const ExprNode* innermost = nullptr;
    const std::size_t depth = spine_depth(node, &innermost);
    if (depth <= kShortSpine) return infix(*node.as<InfixExpr>(), depth, out);
  } else if (kind == ExprKind::Name) {
    const NameExpr& name = *node.as<NameExpr>();
    if (name.steps.size() == 1) {
      if (const auto* field = std::get_if<FieldStep>(&name.steps.front())) {
        if (const Value* member = resolver_.lookup_member(name.name, field->name)) {
          return out.set_held(*member);
        }
      }
    }
  } else if (is_literal(kind)) {
    return out.set_literal(node);
  } else if (kind == ExprKind::Bool) {
    return out.set_plain(node.as<BoolExpr>()->value);
  }
  out.make(eval(node));
}

// An infix node whose left spine holds `depth` infix nodes, this one included.
void Evaluator::infix(const InfixExpr& node, std::size_t depth, Operand& out) {
  Operand left;
  if (depth > 1) {
    infix(*node.left->as<InfixExpr>(), depth - 1, left);
  } else {
    operand(*node.left, left);
  }
  if (failed()) return;
  Operand right;
  operand(*node.right, right);
  if (failed()) return;
  pair(node, left, right, out);
}

// pair_values of two operands, answered without making values where the operands allow: two
// plain booleans joined, or a single value compared with a literal.
void Evaluator::pair(const InfixExpr& infix, Operand& left, Operand& right, Operand& out) {
  const InfixOp op = infix.op;
  if (left.is_plain() && right.is_plain() && (op == InfixOp::And || op == InfixOp::Or)) {
    return out.set_plain(op == InfixOp::And ? left.truth() && right.truth()
                                            : left.truth() || right.truth());
  }
  auto made = [this](const ExprNode& node) { return eval(node); };
  if (is_comparison(op) && (left.literal() == nullptr) != (right.literal() == nullptr)) {
    const bool literal_left = left.literal() != nullptr;
    const ExprNode& other_node = literal_left ? *infix.right : *infix.left;
    if (!expr_is_bare(other_node)) {
      const ExprNode& literal = literal_left ? *left.literal() : *right.literal();
      const Value& other = literal_left ? right.value(made) : left.value(made);
      if (const std::optional<bool> answer = literal_pairing(op, literal, other, literal_left)) {
        return out.set_plain(*answer);
      }
    }
  }
  const Value& l = left.value(made);
  const Value& r = right.value(made);
  if (l.kind() != ValueKind::Array && r.kind() != ValueKind::Array &&
      !takes_bare_rule(op, expr_is_bare(*infix.left), expr_is_bare(*infix.right))) {
    if (const std::optional<bool> answer = plain_pairing(op, l, r)) return out.set_plain(*answer);
    out.make(general_pairing(op, l, r));
    return;
  }
  out.make(pair_values(infix, l, r));
}

// list_pairing of two operands, without its result wrapper where they are single values.
Value Evaluator::pair_values(const InfixExpr& infix, const Value& left, const Value& right) {
  const bool left_bare = expr_is_bare(*infix.left);
  const bool right_bare = expr_is_bare(*infix.right);
  if (left.kind() == ValueKind::Array || right.kind() == ValueKind::Array) {
    return take(list_pairing(infix.op, left, right, left_bare, right_bare, budget_));
  }
  if (takes_bare_rule(infix.op, left_bare, right_bare)) {
    return bare_pairing(infix.op, left, right, left_bare, right_bare);
  }
  return single_pairing(infix.op, left, right);
}

}  // namespace

Result<Value> expr_eval(const ExprNode& node, const ValueResolver& resolver, EvalBudget& budget) {
  Evaluator evaluator(resolver, budget);
  Value value = evaluator.eval(node);
  if (evaluator.failed()) return evaluator.take_failure();
  return value;
}

Result<Value> expr_eval(const ExprNode& node, const ValueResolver& resolver) {
  EvalBudget budget;
  return expr_eval(node, resolver, budget);
}

Result<Value> expression_eval(const Expression& expression, const ValueResolver& resolver) {
  return expr_eval(expression.tree, resolver);
}

}  // namespace velmor
