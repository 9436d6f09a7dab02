/*
 * Runs a call to a built-in function of the expression language, given its name and its evaluated
 * arguments, and holds the table that describes those functions. expr_call_builtin is the way in:
 * it first spreads lists over item-wise functions, then serves the functions that must see
 * absence, then lets an absent argument be the answer, and only then looks for the number, text
 * and list functions. Nested lists come back to the same entry, so the same rules hold at each
 * depth. Spreading, and the copying done by `if` and `default`, is charged to the caller's
 * EvalBudget. The argument readers answer a wrong type with an error, while lists of unequal
 * length give absence.
 */
#include "expr/builtin.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "expr/builtin_detail.hpp"

namespace velmor {
namespace {

using builtin_detail::BuiltinFn;

// The table describes functions but does not dispatch them: a new row alone makes nothing
// callable, since find_function and expr_call_builtin decide that. The last field is false just
// for `matches`, `at_position` and `for_label`, which have fixed refusals in expr_call_builtin.
// The array size must equal the number of rows, or value-initialised entries would follow the last
// one and be walked by no_such_function as well.
constexpr std::array<BuiltinEntry, 57> kCatalogue = {{
    {"starts_with", "Text", "starts_with(text, prefix)", "Whether the text begins with the prefix.",
     true},
    {"ends_with", "Text", "ends_with(text, suffix)", "Whether the text ends with the suffix.",
     true},
    {"contains", "Text", "contains(text, part)",
     "Whether the text holds that part. Given a region and a point instead, whether the point is "
     "inside the region.",
     true},
    {"length", "Text", "length(text)", "How many characters. For a list, `count`.", true},
    {"substring", "Text", "substring(text, from, count)",
     "Characters from a position. Starting past the end is absence, not an empty string.", true},
    {"upper", "Text", "upper(text)", "In capitals.", true},
    {"lower", "Text", "lower(text)", "In lower case.", true},
    {"trim", "Text", "trim(text)", "Without the spaces at either end.", true},
    {"matches", "Text", "matches(text, pattern)",
     "Not built yet. Use `starts_with`, `ends_with` or `contains`.", false},
    {"abs", "Number", "abs(x)", "Without the sign. Keeps the quantity.", true},
    {"min", "Number", "min(a, b, …)",
     "The smallest, of two or more values or of one list. Unlike quantities are absence, not a "
     "number.",
     true},
    {"max", "Number", "max(a, b, …)", "The largest, of two or more values or of one list.", true},
    {"round", "Number", "round(x)", "To the nearest whole number.", true},
    {"floor", "Number", "floor(x)", "Down to a whole number.", true},
    {"ceil", "Number", "ceil(x)", "Up to a whole number.", true},
    {"sqrt", "Number", "sqrt(x)", "The square root.", true},
    {"clamp", "Number", "clamp(x, low, high)",
     "Held between two limits. **A limit written here is invisible to the tolerance report** — "
     "judge a measurement with a `tolerance` node instead.",
     true},
    {"deg", "Angle", "deg(radians)",
     "Radians as degrees. Every angle in this platform is already degrees counter-clockwise, so "
     "this is for a number that arrived in radians.",
     true},
    {"rad", "Angle", "rad(degrees)", "Degrees as the plain number of radians.", true},
    {"normalize_angle", "Angle", "normalize_angle(degrees)", "The same angle written in −180…180.",
     true},
    {"angle_between", "Angle", "angle_between(a, b)",
     "The smaller of the two ways round between two angles.", true},
    {"sin", "Trigonometry", "sin(degrees)",
     "Answers a plain number. Degrees in — `sin(30)` is a half. A length is refused, because the "
     "sine of a millimetre is not anything.",
     true},
    {"cos", "Trigonometry", "cos(degrees)", "Answers a plain number. Degrees in.", true},
    {"tan", "Trigonometry", "tan(degrees)",
     "Answers a plain number. At 90° there is no tangent, so it is absence rather than an "
     "enormous number.",
     true},
    {"asin", "Trigonometry", "asin(ratio)",
     "Answers an angle in degrees. Outside −1…1 there is no angle, so it is absence.", true},
    {"acos", "Trigonometry", "acos(ratio)",
     "Answers an angle in degrees. Outside −1…1 it is absence.", true},
    {"atan", "Trigonometry", "atan(ratio)", "Answers an angle in degrees.", true},
    {"atan2", "Trigonometry", "atan2(across, along)",
     "The direction of a vector, in degrees counter-clockwise. Both sides must be the same "
     "quantity; a zero-length vector has no direction and is absence.",
     true},
    {"distance", "Geometry", "distance(point, point)",
     "Straight-line distance — the diagonal. For one axis, subtract `.x` or `.y`.", true},
    {"midpoint", "Geometry", "midpoint(point, point)",
     "The point halfway between. Of two fixtures, a fixture halfway between, pointing from the "
     "first to the second, for a region to `replicate` on.",
     true},
    {"angle_of", "Geometry", "angle_of(from, to)",
     "The direction from one point to another, in degrees counter-clockwise.", true},
    {"point", "Geometry", "point(x, y)",
     "A point from two lengths in px. For millimetres, move a point found on the picture with "
     "`offset`.",
     true},
    {"offset", "Geometry", "offset(point, dx, dy)",
     "The point moved right by `dx` and down by `dy`, in mm on a calibrated picture, as in "
     "`offset(key.position, 0, 3.5mm)`.",
     true},
    {"count", "List", "count(list)", "How many. This is the one that answers \"did it find any\".",
     true},
    {"sum", "List", "sum(list)", "Added up. Keeps the quantity.", true},
    {"mean", "List", "mean(list)", "The average. An empty list has no average, so it is absence.",
     true},
    {"stddev", "List", "stddev(list)", "The spread.", true},
    {"first", "List", "first(list)", "The first one, or absence when there is none.", true},
    {"last", "List", "last(list)", "The last one, or absence when there is none.", true},
    {"nth", "List", "nth(list, n)",
     "The one at that position, counting from 0. Past the end is absence.", true},
    {"any", "List", "any(list)", "Whether any of a list of yes-or-nos is yes.", true},
    {"all", "List", "all(list)", "Whether every one of a list of yes-or-nos is yes.", true},
    {"filter", "List", "filter(list, keep)",
     "The items whose yes-or-no in `keep` is yes, as in `filter(parts.blobs, size_ok.verdict == "
     "'pass')`. One yes-or-no per item.",
     true},
    {"index_of_min", "List", "index_of_min(list)",
     "Where the smallest number is, counting from 0, so `xs[index_of_min(ds)]` is the item "
     "nearest when `ds` are distances.",
     true},
    {"index_of_max", "List", "index_of_max(list)", "Where the largest number is, counting from 0.",
     true},
    {"index_of", "List", "index_of(list, value)",
     "Where the first item equal to the value is, counting from 0, as in `index_of(names, "
     "trigger.request.slot)`. Absent when none is.",
     true},
    {"repeat", "List", "repeat(value, times)",
     "A list of the same value, as in `repeat(90, count(xs))` for one angle per item.", true},
    {"sort", "List", "sort(list)", "Smallest first; numbers or text. `reverse` for largest first.",
     true},
    {"sort_by", "List", "sort_by(list, keys)",
     "The list in the order of its keys, smallest first, as in `sort_by(parts.blobs, "
     "parts.blobs[].centroid.x)` for left to right.",
     true},
    {"reverse", "List", "reverse(list)", "The same list, last first.", true},
    {"diff", "List", "diff(list)",
     "Each item minus the one before it, so one fewer than the list: "
     "`diff(sort(found[].position.x))` is the gaps between neighbours.",
     true},
    {"if", "Choice", "if(condition, yes, no)",
     "`yes` when the condition holds and `no` when it does not; absence when it cannot be told. "
     "Given a list of conditions, it chooses for each item.",
     true},
    {"at_position", "List", "at_position(blobs, x, y)",
     "Specified and not built: blob analysis is not finished.", false},
    {"for_label", "List", "for_label(blobs, label)",
     "Specified and not built: blob analysis is not finished.", false},
    {"is_present", "Absence", "is_present(x)",
     "Whether there is a value at all. One of the only two ways to observe absence rather than "
     "propagate it.",
     true},
    {"is_absent", "Absence", "is_absent(x)", "Whether the node looked and found nothing.", true},
    {"default", "Absence", "default(x, instead)",
     "A stand-in when there is no value, or for each gap in a list. **Turning absence into a "
     "value is never done silently**, so it is spelled out here where a search finds it, and "
     "`validate` names every use.",
     true},
}};

// Functions whose arguments are single values, so a list given to one of them means one call per
// item. A function that takes a list whole, such as `count` or `sort`, must stay out, or it would
// be handed the items instead of the list.
constexpr std::array<std::string_view, 30> kItemWise = {"starts_with",
                                                        "ends_with",
                                                        "contains",
                                                        "length",
                                                        "substring",
                                                        "upper",
                                                        "lower",
                                                        "trim",
                                                        "abs",
                                                        "round",
                                                        "floor",
                                                        "ceil",
                                                        "sqrt",
                                                        "clamp",
                                                        "deg",
                                                        "rad",
                                                        "normalize_angle",
                                                        "angle_between",
                                                        "sin",
                                                        "cos",
                                                        "tan",
                                                        "asin",
                                                        "acos",
                                                        "atan",
                                                        "atan2",
                                                        "distance",
                                                        "midpoint",
                                                        "angle_of",
                                                        "point",
                                                        "offset"};

// `min` and `max` depend on the argument count. `min([3, 1])` looks for the smallest item of its
// one list, while `min([3, 1], 2)` compares item by item and gives `[2, 1]`.
bool is_item_wise(std::string_view name, std::size_t arg_count) {
  if (name == "min" || name == "max") return arg_count >= 2;
  return std::find(kItemWise.begin(), kItemWise.end(), name) != kItemWise.end();
}

std::string arg_type(std::span<const Value> args, std::size_t index) {
  return value_type_text(args[index]);
}

// Arguments are counted from 0 in the code and from 1 in the message, so index 0 reads as argument
// 1. The index must be below the number of arguments, as arg_type reads the span at it.
Error reader_error(std::string_view name, std::size_t index, std::string_view wanted,
                   std::span<const Value> args) {
  return Error(fmt::format("`{}` argument {} must be {}, got {}", name, index + 1, wanted,
                           arg_type(args, index)));
}

// Unequal lengths are an absent value with its reason, not an error, so the expression around the
// call goes on with absence.
Value lists_differ(std::string_view name) {
  return absent_none(fmt::format(
      "`{}` was handed lists of different lengths, and any pairing of them is a guess", name));
}

// Declared ahead of its definition because call_item_wise looks the function up once before its
// loop.
BuiltinFn find_function(std::string_view name);

// One item of an item-wise call to the catalogued function `fn` named `name`, as
// expr_call_builtin calls it, without finding the function again for each item: an item that is
// itself a list goes the whole way, and an absent argument is the answer.
Result<Value> call_item(BuiltinFn fn, std::string_view name, std::span<const Value> args,
                        EvalBudget& budget) {
  // Lists are looked for before absence, in the order expr_call_builtin uses. An absent argument
  // beside a nested list therefore gives a list of absent items and not one absent value.
  for (const Value& arg : args) {
    if (arg.kind() == ValueKind::Array) return expr_call_builtin(name, args, budget);
  }
  for (const Value& arg : args) {
    if (arg.is_absent()) return arg;
  }
  return fn(name, args, budget);
}

// Step 1 of a call: a list argument of an item-wise function is taken apart item by item.
Result<Value> call_item_wise(std::string_view name, std::span<const Value> args,
                             EvalBudget& budget) {
  // The shared length of all list arguments. It is set as long as one argument is a list, which
  // expr_call_builtin has checked before coming here; without that, the dereferences below would
  // have nothing to read.
  std::optional<std::size_t> n;
  for (const Value& arg : args) {
    if (const auto* list = std::get_if<Array>(&arg.variant())) {
      if (!n) {
        n = list->items.size();
      } else if (*n != list->items.size()) {
        return lists_differ(name);
      }
    }
  }
  // The items are charged before room is reserved and before the first call, so a refusal by the
  // budget comes ahead of the work.
  VELMOR_CHECK(budget.spend(*n));
  Array out;
  out.items.reserve(*n);
  // One row of arguments, reused for each item with every slot overwritten. `clamp([5, 12], 0,
  // 10)` fills it with 5, 0, 10 and then with 12, 0, 10.
  std::vector<Value> item_args(args.size());
  // `min` and `max` of single values are no catalogued function; they, and a name outside the
  // catalogue, go the whole way for each item.
  const BuiltinFn fn = name == "min" || name == "max" ? nullptr : find_function(name);
  for (std::size_t i = 0; i < *n; ++i) {
    for (std::size_t a = 0; a < args.size(); ++a) {
      const auto* list = std::get_if<Array>(&args[a].variant());
      item_args[a] = list != nullptr ? list->items[i] : args[a];
    }
    // An error in one item ends the whole call, while an absent item simply takes its place in the
    // result, which keeps the length of the input.
    VELMOR_TRY_ASSIGN(Value item, fn != nullptr ? call_item(fn, name, item_args, budget)
                                                : expr_call_builtin(name, item_args, budget));
    out.items.push_back(std::move(item));
  }
  return Value(std::move(out));
}

// `if` takes its arguments itself because only the condition's absence may decide the answer; an
// absent `yes` or `no` matters only when it is the one chosen.
Result<Value> call_if(std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check("if", 3, args.size()));
  const Value& condition = args[0];
  const Value& yes = args[1];
  const Value& no = args[2];
  const auto* conditions = std::get_if<Array>(&condition.variant());
  // With a single condition the chosen side is returned whole, even when it is a list.
  if (conditions == nullptr) {
    Value chosen = if_choose(condition, yes, no);
    VELMOR_CHECK(budget.spend_copy(chosen));
    return chosen;
  }
  const std::size_t n = conditions->items.size();
  const auto* yes_list = std::get_if<Array>(&yes.variant());
  const auto* no_list = std::get_if<Array>(&no.variant());
  // With a list of conditions, a side that is a list must match it in length, and a single value
  // serves for each item: `if([true, false], [1, 2], 0)` gives `[1, 0]`.
  if ((yes_list != nullptr && yes_list->items.size() != n) ||
      (no_list != nullptr && no_list->items.size() != n)) {
    return lists_differ("if");
  }
  VELMOR_CHECK(budget.spend(n));
  Array out;
  out.items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Value& y = yes_list != nullptr ? yes_list->items[i] : yes;
    const Value& o = no_list != nullptr ? no_list->items[i] : no;
    out.items.push_back(if_choose(conditions->items[i], y, o));
    // The charge for `n` items above counts the slots; the values copied into them are charged
    // here one by one, as a chosen side may itself be large.
    VELMOR_CHECK(budget.spend_copy(out.items.back()));
  }
  return Value(std::move(out));
}

// Fills gaps at one level only: a list has its absent items replaced, and any other value is
// replaced whole when it is absent. `default(xs, 0)` with `xs` holding 1, an absent item and 3
// gives `[1, 0, 3]`.
Result<Value> call_default(std::span<const Value> args, EvalBudget& budget) {
  VELMOR_CHECK(builtin_arity_check("default", 2, args.size()));
  const Value& x = args[0];
  const Value& instead = args[1];
  if (const auto* list = std::get_if<Array>(&x.variant())) {
    const auto* instead_list = std::get_if<Array>(&instead.variant());
    if (instead_list != nullptr && instead_list->items.size() != list->items.size()) {
      return lists_differ("default");
    }
    VELMOR_CHECK(budget.spend_copy(x));
    Array out;
    out.items.reserve(list->items.size());
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      const Value& item = list->items[i];
      if (!item.is_absent()) {
        out.items.push_back(item);
        continue;
      }
      out.items.push_back(instead_list != nullptr ? instead_list->items[i] : instead);
      VELMOR_CHECK(budget.spend_copy(out.items.back()));
    }
    return Value(std::move(out));
  }
  const Value& chosen = x.is_absent() ? instead : x;
  VELMOR_CHECK(budget.spend_copy(chosen));
  return chosen;
}

// In the form with several values none of them is a list or absent: expr_call_builtin has spread
// the lists and returned the absences before this is reached.
Result<Value> call_min_max(std::string_view name, std::span<const Value> args) {
  if (args.empty()) {
    return Error(fmt::format("`{}` needs a list, or at least two values", name));
  }
  const bool is_min = name == "min";
  // A lone argument must be a list, so `min(3)` is refused by list_arg. When no extreme item is
  // found, extreme_fallback decides the answer.
  if (args.size() == 1) {
    VELMOR_TRY_ASSIGN(const std::span<const Value> items, list_arg(name, args, 0));
    VELMOR_TRY_ASSIGN(const std::optional<std::size_t> found,
                      builtin_detail::index_of_extreme(is_min ? "min" : "max", items));
    if (found) return items[*found];
    return builtin_detail::extreme_fallback(name, items);
  }
  VELMOR_TRY_ASSIGN(Scalar best, number_arg(name, args, 0));
  for (std::size_t i = 1; i < args.size(); ++i) {
    VELMOR_TRY_ASSIGN(const Scalar next, number_arg(name, args, i));
    // Each value is held against the first one's quantity, since `best` never changes anything but
    // its number. The first mismatch ends the call with absence, even if an earlier pair could be
    // compared.
    if (!same_quantity(next, best)) {
      return absent_none(fmt::format("`{}` was given unlike quantities", name));
    }
    // Only the number is replaced, so the result keeps the quantity of the first argument. `max(2,
    // 5, 3)` goes from 2 to 5 and stays there.
    if (is_min ? next.value < best.value : next.value > best.value) best.value = next.value;
  }
  return Value(best);
}

// The groups are asked in turn and the first match wins, so a name found among the number
// functions hides the same name in the later groups. A null result tells the caller that no group
// has it.
BuiltinFn find_function(std::string_view name) {
  if (BuiltinFn fn = builtin_detail::number_function(name)) return fn;
  if (BuiltinFn fn = builtin_detail::text_function(name)) return fn;
  return builtin_detail::list_function(name);
}

// Names are listed in catalogue order, those that are not built included, so asking for one of
// them next leads to its own message.
Error no_such_function(std::string_view name) {
  std::string names;
  for (const BuiltinEntry& entry : kCatalogue) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return Error(
      fmt::format("there is no function called `{}`.\nThis language has: {}", name, names));
}

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const BuiltinEntry> builtin_catalogue() {
  return kCatalogue;
}

// The plural follows the expected count, not the given one: `if` called with two values reads
// "takes 3 arguments, got 2".
Status builtin_arity_check(std::string_view name, std::size_t expected, std::size_t given) {
  if (expected == given) return ok();
  return Error(fmt::format("`{}` takes {} argument{}, got {}", name, expected,
                           expected == 1 ? "" : "s", given));
}

// The result is a view into the argument itself and must not outlive `args`. The index is not
// checked, so the argument count has to be settled before this is called.
Result<std::string_view> text_arg(std::string_view name, std::span<const Value> args,
                                  std::size_t index) {
  if (const auto* text = std::get_if<std::string>(&args[index].variant())) {
    return std::string_view(*text);
  }
  return reader_error(name, index, "text", args);
}

Error number_arg_error(std::string_view name, std::span<const Value> args, std::size_t index) {
  return reader_error(name, index, "a number", args);
}

Result<Scalar> number_arg(std::string_view name, std::span<const Value> args, std::size_t index) {
  // value_number decides what counts as a number; the scalar it gives is returned as it is,
  // quantity included, which is what lets call_min_max compare quantities.
  if (std::optional<Scalar> number = value_number(args[index])) return *number;
  return number_arg_error(name, args, index);
}

// Like text_arg this lends out the argument's own storage: the span is valid only as long as the
// list in `args` is, and no items are copied.
Result<std::span<const Value>> list_arg(std::string_view name, std::span<const Value> args,
                                        std::size_t index) {
  if (const auto* list = std::get_if<Array>(&args[index].variant())) {
    return std::span<const Value>(list->items);
  }
  return reader_error(name, index, "a list", args);
}

Result<PointValue> point_arg(std::string_view name, std::span<const Value> args,
                             std::size_t index) {
  if (const auto* point = std::get_if<PointValue>(&args[index].variant())) return *point;
  return reader_error(name, index, "a point", args);
}

// Returns a copy of the chosen side and charges nothing itself; call_if charges the budget for it
// afterwards.
Value if_choose(const Value& condition, const Value& yes, const Value& no) {
  // The condition itself is handed back, so whatever it carries about why it is absent reaches the
  // result.
  if (condition.is_absent()) return condition;
  if (const bool* b = std::get_if<bool>(&condition.variant())) return *b ? yes : no;
  if (const auto* status = std::get_if<RunStatus>(&condition.variant())) {
    // Only an `ok` status counts as yes; every other status chooses `no`.
    return *status == RunStatus::ok ? yes : no;
  }
  // A condition of another type, a number for example, gives absence with a reason. In a list of
  // conditions only that item is lost and the rest are still chosen.
  return absent_none(
      fmt::format("`if` needs a yes or no to choose by, got {}", value_type_text(condition)));
}

Result<Value> expr_call_builtin(std::string_view name, std::span<const Value> args,
                                EvalBudget& budget) {
  // This must come before the absence check: with a list and an absent argument together, the
  // answer is a list with one absent item per entry rather than a single absence.
  if (is_item_wise(name, args.size()) &&
      std::any_of(args.begin(), args.end(),
                  [](const Value& arg) { return arg.kind() == ValueKind::Array; })) {
    return call_item_wise(name, args, budget);
  }
  // `if`, `default`, `is_absent` and `is_present` stand ahead of the absence check because they
  // have to look at an absent argument; below it they would never see one.
  if (name == "if") return call_if(args, budget);
  if (name == "default") return call_default(args, budget);
  if (name == "is_absent" || name == "is_present") {
    VELMOR_CHECK(builtin_arity_check(name, 1, args.size()));
    // One comparison serves both names. For an absent argument `is_absent` compares true with true
    // and gives yes, while `is_present` compares true with false and gives no. A list is asked
    // about as a whole, not item by item.
    return Value(args[0].is_absent() == (name == "is_absent"));
  }
  // The first absent argument is the answer, whatever the others are. It is returned before the
  // name and the argument count are looked at, so a misspelt function given an absent value yields
  // absence and not an error.
  for (const Value& arg : args) {
    if (arg.is_absent()) return arg;
  }
  if (name == "min" || name == "max") return call_min_max(name, args);
  if (BuiltinFn fn = find_function(name)) return fn(name, args, budget);
  // The fixed refusals from here on are reached only while find_function has no function of that
  // name; one added to a group would take over without a change here.
  if (name == "matches") {
    return Error("`matches` is not implemented yet. Use `starts_with`, `ends_with` or `contains`.");
  }
  if (name == "at_position" || name == "for_label") {
    return Error(fmt::format(
        "`{}` reads blob records, and it is not built yet. Use the `blob_analysis` node's own "
        "outputs instead.",
        name));
  }
  return no_such_function(name);
}

// Each call through this form starts with a new budget, so the cost of several calls does not add
// up. A caller that evaluates a whole expression under one limit has to pass its own.
Result<Value> expr_call_builtin(std::string_view name, std::span<const Value> args) {
  EvalBudget budget;
  return expr_call_builtin(name, args, budget);
}

}  // namespace velmor
