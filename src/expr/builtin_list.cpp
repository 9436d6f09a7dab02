// The List section of the built-in functions. They take their list arguments whole and decide
// themselves what an absent item inside a list means.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/number_text.hpp"
#include "base/total_order.hpp"
#include "expr/builtin.hpp"
#include "expr/builtin_detail.hpp"

namespace velmor::builtin_detail {
namespace {

// Answers calls that work on whole lists: counting, picking, summarising, searching, repeating,
// sorting and differencing. `list_function` turns a name into a function, and functions serving
// several names look at the name again to choose between them. Each checks the argument count
// before it touches `args`, then reads them and answers with a value, an absence or an error.
// Reversing, filtering and sorting first work out a vector of positions and leave the copying to
// `copy_items`. The only state carried between steps is the caller's `EvalBudget`, charged before
// list items are copied.
constexpr double kRepeatLimit = 1000000;

// A copy of some items of a list, in the given order, counted against the budget.
Result<Value> copy_items(std::span<const Value> items, std::span<const std::size_t> order,
                         EvalBudget& budget) {
  // The slots are paid for before `reserve`, so a refused budget ends the call before memory is
  // taken. `order` may be shorter than `items`, but each position in it must be below
  // `items.size()`, as nothing here checks that.
  VELMOR_CHECK(budget.spend(order.size()));
  Array out;
  out.items.reserve(order.size());
  for (std::size_t i : order) {
    // An item's own copy is charged apart from its slot, and before the copy is made.
    VELMOR_CHECK(budget.spend_copy(items[i]));
    out.items.push_back(items[i]);
  }
  return Value(std::move(out));
}

Result<Value> copy_item(const Value& item, EvalBudget& budget) {
  VELMOR_CHECK(budget.spend_copy(item));
  return item;
}

// A yes-or-no: a Bool, or a run status (ok is yes); anything else is neither.
std::optional<bool> yes_or_no(const Value& value) {
  // Numbers get no truth value here: a 0 or 1 that is not a Bool falls through to neither.
  if (const bool* b = std::get_if<bool>(&value.variant())) return *b;
  if (const auto* status = std::get_if<RunStatus>(&value.variant())) {
    return *status == RunStatus::ok;
  }
  return std::nullopt;
}

// Counts the items as they stand, absent ones included, so an empty list gives 0.
Result<Value> fn_count(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  return Value(static_cast<std::int64_t>(items.size()));
}

Result<Value> fn_first_last(std::string_view name, std::span<const Value> args,
                            EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  if (items.empty()) return absent_none(fmt::format("`{}` of an empty list", name));
  // The empty list must be answered before this, since `front` and `back` need an item. An absent
  // item at that end is returned as it is.
  return copy_item(name == "first" ? items.front() : items.back(), budget);
}

Result<Value> fn_reverse(std::string_view name, std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  std::vector<std::size_t> order(items.size());
  // Three items give the positions 2, 1, 0. With no items the loop never runs, so `order.size() -
  // 1` cannot wrap.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  return copy_items(items, order, budget);
}

// Gives a position counted from 0. When `index_of_extreme` finds none without failing,
// `extreme_fallback` goes over the same items to say why; an error leaves at once.
Result<Value> fn_index_of_extreme(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const std::optional<std::size_t> found,
                    index_of_extreme(name == "index_of_min" ? "min" : "max", items));
  if (found) return Value(static_cast<std::int64_t>(*found));
  return extreme_fallback(name, items);
}

// Whether a number is 0 or more and whole; NaN and the infinities are not.
bool is_valid_index(double v) {
  // NaN fails the first test. Infinity passes it, but infinity minus itself is NaN, which is not
  // equal to 0. For 2.5 the difference is 0.5, so it is refused; -0.0 is accepted as 0.
  return v >= 0 && v - std::trunc(v) == 0;
}

Result<Value> fn_nth(std::string_view name, std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar index, number_arg(name, args, 1));
  const double n = index.value;
  if (!is_valid_index(n)) {
    return absent_none(fmt::format("`{}` is not a valid index", number_text(n)));
  }
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  // The bound is compared as doubles before the cast, because converting a double too large for
  // `std::size_t` is undefined. With 3 items, 2 is the last index that passes.
  if (n < static_cast<double>(items.size())) {
    return copy_item(items[static_cast<std::size_t>(n)], budget);
  }
  return absent_none(fmt::format("index {} is past the end of the list", number_text(n)));
}

Result<Value> fn_sum_mean_stddev(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  std::vector<Scalar> numbers;
  numbers.reserve(items.size());
  for (const Value& item : items) {
    // Items are judged in list order, so whichever comes first, an absent item or one that is not
    // a number, decides the answer. The absent item is returned itself, which keeps its own
    // reason.
    if (item.is_absent()) return item;
    std::optional<Scalar> number = value_number(item);
    if (!number) return absent_none(fmt::format("`{}` needs a list of numbers", name));
    numbers.push_back(*number);
  }
  // Must come before `front`, which needs at least one number. The sum of an empty list is
  // therefore an absence and not 0.
  if (numbers.empty()) return absent_none(fmt::format("`{}` of an empty list", name));
  const Scalar& first = numbers.front();
  for (const Scalar& number : numbers) {
    if (!same_quantity(number, first)) {
      return absent_none(fmt::format("`{}` was given unlike quantities", name));
    }
  }
  double sum = 0;
  for (const Scalar& number : numbers) sum += number.value;
  const double n = static_cast<double>(numbers.size());
  double answer = sum;
  if (name == "mean") {
    answer = sum / n;
  } else if (name == "stddev") {
    // One value would make the divisor `n - 1` zero. Only `stddev` is refused here; `sum` and
    // `mean` of one item are answered.
    if (numbers.size() == 1) {
      return Value(
          Absence{AbsentReason::not_applicable, "standard deviation needs at least two values"});
    }
    const double mean = sum / n;
    double squares = 0;
    for (const Scalar& number : numbers) squares += (number.value - mean) * (number.value - mean);
    // Divides by one less than the count. For 2, 4, 6 the mean is 4, the squares add up to 8, and
    // the root of 8 / 2 is 2.
    answer = std::sqrt(squares / (n - 1));
  }
  // The dimension and the calibrated flag come from the first number; the others have passed
  // `same_quantity` against it.
  return Value(Scalar{answer, first.dim, first.calibrated});
}

Result<Value> fn_any_all(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  // `any` looks for a yes, `all` for a no; either one found decides.
  const bool deciding = name == "any";
  // An item that is neither is only noted, as a later one may still decide: `any` over no, absent,
  // yes is yes, while over no, absent it is an absence.
  bool neither = false;
  for (const Value& item : items) {
    const std::optional<bool> answer = yes_or_no(item);
    // An empty optional equals neither true nor false, so an undecided item cannot match here.
    if (answer == deciding) return Value(deciding);
    if (!answer) neither = true;
  }
  if (neither) return absent_none(fmt::format("`{}` over a list containing absence", name));
  // Reached when no item decided and none was undecided. An empty list comes here too, giving
  // false for `any` and true for `all`.
  return Value(!deciding);
}

Result<Value> fn_filter(std::string_view name, std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const std::span<const Value> keep, list_arg(name, args, 1));
  if (items.size() != keep.size()) {
    return absent_none(
        fmt::format("`filter` was handed {} items and {} yes-or-nos; it needs one for each",
                    items.size(), keep.size()));
  }
  // Holds positions, not items, so that nothing is copied until the whole keep list has been read.
  // Yes, no, yes leaves 0 and 2, and the items stay in their order.
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    // Tested before `yes_or_no`, which would give nothing for an absent entry as well and so lose
    // its reason in the general message below.
    if (keep[i].is_absent()) return keep[i];
    const std::optional<bool> yes = yes_or_no(keep[i]);
    if (!yes) {
      return absent_none(fmt::format("`filter` keeps by a list of yes-or-nos, and one is {}",
                                     value_type_text(keep[i])));
    }
    if (*yes) kept.push_back(i);
  }
  return copy_items(items, kept, budget);
}

// Words the sought value for the message of `index_of` when nothing matches. Integers, scalars and
// text show their content; other kinds show only their type.
std::string index_of_value_text(const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.variant())) return std::to_string(*i);
  if (const auto* scalar = std::get_if<Scalar>(&value.variant())) {
    return fmt::format("{} {}", number_text(scalar->value), scalar_measure_text(*scalar));
  }
  if (const auto* text = std::get_if<std::string>(&value.variant())) {
    return fmt::format("'{}'", *text);
  }
  return value_type_text(value);
}

Result<Value> fn_index_of(std::string_view name, std::span<const Value> args, EvalBudget&) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  const Value& wanted = args[1];
  for (std::size_t i = 0; i < items.size(); ++i) {
    Value equal = expr_compare(InfixOp::Equal, items[i], wanted);
    const bool* answer = std::get_if<bool>(&equal.variant());
    // A comparison that gives something other than a Bool ends the search with that answer, even
    // if a later item would have matched.
    if (answer == nullptr) return equal;
    if (*answer) return Value(static_cast<std::int64_t>(i));
  }
  return absent_none(fmt::format("no item of the list is {}", index_of_value_text(wanted)));
}

Result<Value> fn_repeat(std::string_view name, std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const Scalar times, number_arg(name, args, 1));
  if (!(times.dim == Dimension{}) || !is_valid_index(times.value)) {
    return absent_none(fmt::format("`repeat` needs a whole number of times, 0 or more, got {} {}",
                                   number_text(times.value), scalar_measure_text(times)));
  }
  // Exactly a million is still allowed. This and the whole-number test above must precede the cast
  // to `std::size_t` below.
  if (times.value > kRepeatLimit) {
    return absent_none(
        fmt::format("`repeat` of {} times: more than a million is not a list of parts",
                    number_text(times.value)));
  }
  // Any value can be repeated, a list too: it becomes one item of the result each time and is not
  // flattened.
  const Value& value = args[0];
  const auto n = static_cast<std::size_t>(times.value);
  // Each copy is charged for its own slot plus what `value_item_count` reports for the value.
  const std::size_t per_copy = 1 + value_item_count(value);
  // Dividing the limit avoids forming a product that could wrap round and look small. Were the
  // limit 10 and the cost per copy 3, 10 / 3 is 3, so 3 copies pass and 4, costing 12, do not.
  if (per_copy > kEvalItemLimit || n > kEvalItemLimit / per_copy) {
    VELMOR_CHECK(budget.spend(kEvalItemLimit + 1));
  }
  VELMOR_CHECK(budget.spend(n * per_copy));
  Array out;
  out.items.assign(n, value);
  return Value(std::move(out));
}

// The order in which items are to stand by their keys, or the answer that ends the call.
using SortOrder = std::variant<std::vector<std::size_t>, Value>;

// Returns positions into `keys`, or a `Value` when an absent key or unlike quantities settle the
// call. A key that is neither text nor number among keys that are not all text is an `Error`
// instead.
Result<SortOrder> sort_order(std::string_view name, std::span<const Value> keys) {
  for (const Value& key : keys) {
    if (key.is_absent()) return SortOrder(key);
  }
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0);
  // True for no keys as well, so an empty list leaves by the text path with an empty order.
  const bool all_text = std::all_of(keys.begin(), keys.end(),
                                    [](const Value& key) { return key.kind() == ValueKind::Str; });
  if (all_text) {
    // Strings compare character by character, so "10" stands before "9". Stability keeps items
    // with equal keys in list order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::get<std::string>(keys[a].variant()) < std::get<std::string>(keys[b].variant());
    });
    return SortOrder(std::move(order));
  }
  std::vector<Scalar> numbers;
  numbers.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::optional<Scalar> number = value_number(keys[i]);
    if (!number) {
      return Error(fmt::format("`{}` orders by numbers or by text, and item {} is {}", name, i,
                               value_type_text(keys[i])));
    }
    numbers.push_back(*number);
  }
  for (const Scalar& number : numbers) {
    if (!same_quantity(number, numbers.front())) {
      return SortOrder(absent_none(fmt::format("`{}` was given unlike quantities", name)));
    }
  }
  // Comparing bare values is enough once all quantities are alike. `total_order_less` is used
  // because `<` gives no consistent order when a NaN is present, which `std::stable_sort`
  // requires.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_less(numbers[a].value, numbers[b].value);
  });
  return SortOrder(std::move(order));
}

// `items` and `keys` must be of equal length, since positions found among the keys are used to
// index the items. `fn_sort` passes one list as both, and `fn_sort_by` compares the lengths first.
Result<Value> sorted(std::string_view name, std::span<const Value> items,
                     std::span<const Value> keys, EvalBudget& budget) {
  VELMOR_TRY_ASSIGN(SortOrder order, sort_order(name, keys));
  if (auto* answer = std::get_if<Value>(&order)) return std::move(*answer);
  return copy_items(items, std::get<std::vector<std::size_t>>(order), budget);
}

Result<Value> fn_sort(std::string_view name, std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  return sorted(name, items, items, budget);
}

Result<Value> fn_sort_by(std::string_view name, std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 2, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  VELMOR_TRY_ASSIGN(const std::span<const Value> keys, list_arg(name, args, 1));
  if (items.size() != keys.size()) {
    return absent_none(
        fmt::format("`sort_by` was handed {} items and {} keys; it needs one key for each",
                    items.size(), keys.size()));
  }
  return sorted(name, items, keys, budget);
}

Result<Value> fn_diff(std::string_view name, std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
  VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
  Array out;
  // With fewer than two items the answer is an empty list; the test also keeps `items.size() - 1`
  // from wrapping for none.
  if (items.size() >= 2) {
    VELMOR_CHECK(budget.spend(items.size() - 1));
    out.items.reserve(items.size() - 1);
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
      // Later minus earlier: 3, 5, 4 gives 2, -1. Whatever `expr_arith` answers for a pair takes
      // its place in the list, so one pair does not end the call.
      out.items.push_back(expr_arith(InfixOp::Subtract, items[i + 1], items[i]));
    }
  }
  return Value(std::move(out));
}

}  // namespace

// Compares the name exactly against a fixed table. The function returned must be called with that
// same name: `fn_first_last`, for one, treats any name but "first" as "last".
BuiltinFn list_function(std::string_view name) {
  struct Entry {
    std::string_view name;
    BuiltinFn fn;
  };
  static constexpr Entry kFunctions[] = {
      {"count", fn_count},
      {"sum", fn_sum_mean_stddev},
      {"mean", fn_sum_mean_stddev},
      {"stddev", fn_sum_mean_stddev},
      {"first", fn_first_last},
      {"last", fn_first_last},
      {"nth", fn_nth},
      {"any", fn_any_all},
      {"all", fn_any_all},
      {"filter", fn_filter},
      {"index_of_min", fn_index_of_extreme},
      {"index_of_max", fn_index_of_extreme},
      {"index_of", fn_index_of},
      {"repeat", fn_repeat},
      {"sort", fn_sort},
      {"sort_by", fn_sort_by},
      {"reverse", fn_reverse},
      {"diff", fn_diff},
  };
  for (const Entry& entry : kFunctions) {
    if (entry.name == name) return entry.fn;
  }
  return nullptr;
}

}  // namespace velmor::builtin_detail
