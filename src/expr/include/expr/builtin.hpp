// The built-in functions of the expression language: their catalogue, the general rules every
// call passes through (item-wise lists, the choice and absence functions, absence passing,
// dispatch by name) and the readers that fetch and check arguments.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "expr/eval.hpp"
#include "value/value.hpp"

namespace velmor {

// One row of the catalogue: the name, its section ("Text", "Number", "Angle", "Trigonometry",
// "Geometry", "List", "Choice", "Absence"), the signature as users write it, a one-sentence
// reference text, and whether it is built.
struct BuiltinEntry {
  std::string_view name;
  std::string_view section;
  std::string_view signature;
  std::string_view reference;
  bool built = true;
};

// The 57 functions in catalogue order.
std::span<const BuiltinEntry> builtin_catalogue();

// Answers a call of a built-in function with already evaluated arguments: a value (possibly an
// absence) or an evaluation error. Lists that a function builds count against the budget.
Result<Value> expr_call_builtin(std::string_view name, std::span<const Value> args,
                                EvalBudget& budget);
Result<Value> expr_call_builtin(std::string_view name, std::span<const Value> args);

// Nothing when `given` equals `expected`, else "`{name}` takes {n} argument(s), got {given}".
Status builtin_arity_check(std::string_view name, std::size_t expected, std::size_t given);

// Argument readers: argument `index` (from 0) of the call, or an error naming the function, the
// argument's position from 1 and the type of what it got.
Result<std::string_view> text_arg(std::string_view name, std::span<const Value> args,
                                  std::size_t index);
Result<Scalar> number_arg(std::string_view name, std::span<const Value> args, std::size_t index);
Result<std::span<const Value>> list_arg(std::string_view name, std::span<const Value> args,
                                        std::size_t index);
Result<PointValue> point_arg(std::string_view name, std::span<const Value> args, std::size_t index);
// "`{name}` argument {position} must be a number, got {type}".
Error number_arg_error(std::string_view name, std::span<const Value> args, std::size_t index);

// The choice of `if` for one condition: a copy of `yes` or `no`, the condition's absence, or an
// absence saying the condition is not a yes or no.
Value if_choose(const Value& condition, const Value& yes, const Value& no);

}  // namespace velmor
