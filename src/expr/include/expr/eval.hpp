// Evaluating a parsed expression on one frame against a resolver of the names it reads. What
// cannot be answered becomes an absent value that says why; only the resolver and the built-in
// functions can make the evaluation fail.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "expr/expr_parse.hpp"
#include "value/value.hpp"

namespace velmor {

// What the names of an expression stand for on this frame. It is only read, and it may be asked
// the same question more than once in one evaluation; every answer must then be the same.
class ValueResolver {
 public:
  virtual ~ValueResolver() = default;

  // The value of the first word of a name (a node id, or `var`): commonly a record of everything
  // the word offers. An absent value where there is nothing to give.
  virtual Result<Value> lookup_name(std::string_view word) const = 0;

  // `word.member` in one question, for resolvers that hold that value already and can answer
  // without building the whole record: the value, which must equal value_member of
  // lookup_name(word) and stay alive and unchanged until the evaluation ends, so that it is read
  // where it lies instead of copied. Null declines (the default), and the evaluator then asks
  // lookup_name.
  virtual const Value* lookup_member(std::string_view word, std::string_view member) const {
    (void)word;
    (void)member;
    return nullptr;
  }

  // Answers a function call itself, or declines (the default) so that the built-in functions
  // answer it.
  virtual std::optional<Result<Value>> call_function(std::string_view name,
                                                     std::span<const Value> args) const {
    (void)name;
    (void)args;
    return std::nullopt;
  }
};

// How many list items one evaluation may build, counting every item of every list it makes and
// every copy of a list it takes. Bounds what a hostile expression can make memory hold.
inline constexpr std::size_t kEvalItemLimit = 1'000'000;

// The count of list items built so far in one evaluation.
class EvalBudget {
 public:
  // Counts `items` more; fails once the evaluation has built more than kEvalItemLimit.
  Status spend(std::size_t items);
  // Counts the list items held inside a value that is about to be copied.
  Status spend_copy(const Value& value);
  std::size_t used() const { return used_; }

 private:
  std::size_t used_ = 0;
};

// The number of list items a value holds, lists inside lists and records included.
std::size_t value_item_count(const Value& value);

// The value of the whole expression; its text is not consulted.
Result<Value> expression_eval(const Expression& expression, const ValueResolver& resolver);

// The value of one node, within an evaluation's budget (a fresh one for the second form).
Result<Value> expr_eval(const ExprNode& node, const ValueResolver& resolver, EvalBudget& budget);
Result<Value> expr_eval(const ExprNode& node, const ValueResolver& resolver);

// Applies `.field`, `[index]` and `[]` steps to a value in order.
Result<Value> expr_index(Value value, std::span<const Step> steps, const ValueResolver& resolver,
                         EvalBudget& budget);

// The value of an infix operation on two evaluated operands: lists go item for item, then the
// bare-number rule, then the operator. Fails only when the budget is spent.
Result<Value> list_pairing(InfixOp op, const Value& left, const Value& right, bool left_bare,
                           bool right_bare, EvalBudget& budget);

// `+ - * / %` on two single values.
Value expr_arith(InfixOp op, const Value& left, const Value& right);
// `== != < <= > >=` on two single values.
Value expr_compare(InfixOp op, const Value& left, const Value& right);
// Unary minus and `not` on a single value.
Value expr_negate(const Value& value);
Value expr_not(const Value& value);
// The absence of the left value, else of the right one, else "{message}, got {type} and {type}".
Value absent_or_mismatch(const Value& left, const Value& right, std::string_view message);

// Whether an operand is a number written without a unit, under any number of unary minuses.
bool expr_is_bare(const ExprNode& node);

// An Int or a Scalar read as a number (an Int as a plain number), or none.
std::optional<Scalar> value_number(const Value& value);
// The quantity rule: equal exponents, and equal calibration where a length is involved. Here,
// so that each comparison of numbers inlines it.
inline bool same_quantity(const Scalar& a, const Scalar& b) {
  if (!(a.dim == b.dim)) return false;
  return a.dim.length == 0 || a.calibrated == b.calibrated;
}
// The name of a value's type as messages write it ("f32<px>", "array<bool>", ...).
std::string value_type_text(const Value& value);

}  // namespace velmor
