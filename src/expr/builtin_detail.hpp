// What the sections of built-in functions share with the call machinery and with each other.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "expr/eval.hpp"
#include "value/value.hpp"

namespace velmor::builtin_detail {

// One built function: its name as called, the argument values and the evaluation's budget.
using BuiltinFn = Result<Value> (*)(std::string_view name, std::span<const Value> args,
                                    EvalBudget& budget);

// The function of each section by name, or null when the name is not in the section.
BuiltinFn number_function(std::string_view name);
BuiltinFn text_function(std::string_view name);
BuiltinFn list_function(std::string_view name);

// The position of the smallest ("min") or largest ("max") number of a list; none for an empty
// list, an absent item or unlike quantities; an error for an item that is not a number.
Result<std::optional<std::size_t>> index_of_extreme(std::string_view word,
                                                    std::span<const Value> items);

// Why a list has no extreme: its first absent item, unlike quantities or an empty list.
Value extreme_fallback(std::string_view name, std::span<const Value> items);

// `contains` of a region and a point: whether the point lies in the region.
Result<Value> region_contains_point(const Region& region, Point point);

// Degrees to radians and back.
inline constexpr double kDegToRad = 0.017453292519943295;
inline constexpr double kRadToDeg = 57.29577951308232;

// Answers that are quantities of one kind, never calibrated unless said.
inline Value plain_number(double value) {
  return Value(Scalar{value, {}, false});
}
inline Value angle_value(double value) {
  return Value(Scalar{value, Dimension{.angle = 1}, false});
}
inline Value length_value(double value, bool calibrated) {
  return Value(Scalar{value, Dimension{.length = 1}, calibrated});
}

}  // namespace velmor::builtin_detail
