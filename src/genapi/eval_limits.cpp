// Access modes, limits and value checks, enumeration entries and the choices of selectors.
#include <algorithm>
#include <cmath>

#include "base/number_text.hpp"
#include "genapi/eval.hpp"
#include "genapi/eval_detail.hpp"

namespace velmor::genapi {
namespace {

using detail::quoted;

// A bound can be given as a constant or as a pointer to another node; each pair names the two tags
// for one bound.
struct BoundTags {
  const char* constant;
  const char* pointer;
};

BoundTags tags_of(Bound bound) {
  switch (bound) {
    case Bound::Min:
      return {"Min", "pMin"};
    case Bound::Max:
      return {"Max", "pMax"};
    case Bound::Inc:
      return {"Inc", "pInc"};
  }
  return {"Min", "pMin"};
}

bool is_register_tag(const std::string& tag) {
  return tag == "IntReg" || tag == "MaskedIntReg" || tag == "FloatReg" || tag == "StringReg" ||
         tag == "StructReg" || tag == "Register";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Access

Result<Access> FeatureEval::access(std::string_view name, std::uint32_t depth) {
  // Narrows the mode step by step: implemented, available, the node's own or its target's mode,
  // the imposed mode, then the lock. The first two can end the walk, so a node that is not
  // implemented never has its other conditions read.
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  // This walk does not go through enter(), so it keeps its own depth check against a loop of
  // pValue or condition pointers.
  if (depth + 1 > kChainLimit)
    return Error(quoted(node->name) + " is in a cycle of nodes in the camera's XML");
  auto condition = [&](const char* tag) -> Result<std::optional<std::int64_t>> {
    const std::optional<std::string_view> pointer = node->property(tag);
    if (!pointer) return std::optional<std::int64_t>();
    VELMOR_TRY_ASSIGN(const std::int64_t value, with_context(read_int(*pointer, depth + 1), [&] {
                        return "reading " + quoted(node->name) + "'s " + tag;
                      }));
    return std::optional<std::int64_t>(value);
  };
  VELMOR_TRY_ASSIGN(const std::optional<std::int64_t> implemented, condition("pIsImplemented"));
  // An absent condition is an empty optional, which never equals 0, so only a condition that reads
  // 0 stops here.
  if (implemented == 0) return Access::NI;
  VELMOR_TRY_ASSIGN(const std::optional<std::int64_t> available, condition("pIsAvailable"));
  if (available == 0) return Access::NA;

  Access mode = Access::RW;
  const std::string& tag = node->tag;
  if (is_register_tag(tag)) {
    const std::optional<std::string_view> text = node->property("AccessMode");
    // A register that states no AccessMode counts as read-only.
    mode = text ? access_from_text(*text) : Access::RO;
  } else if (tag == "Category" || tag == "SwissKnife" || tag == "IntSwissKnife") {
    mode = Access::RO;
  } else if (node->props.empty()) {
    return Access::RW;
  } else if (const std::optional<std::string_view> target = node->property("pValue")) {
    // A node that forwards to another takes its target's mode; one without pValue keeps RW.
    VELMOR_TRY_ASSIGN(mode, access(*target, depth + 1));
  }

  if (const std::optional<std::string_view> imposed = node->property("ImposedAccessMode")) {
    const Access n = access_from_text(*imposed);
    // An imposed mode can only narrow. RW leaves the mode alone, an RW node takes the imposed
    // mode, and opposite directions cancel out: an RO node with WO imposed becomes NA. NA and NI
    // stay as they are.
    if (n != Access::RW) {
      if (mode == Access::RW) {
        mode = n;
      } else if (mode == Access::WO) {
        mode = n == Access::WO ? Access::WO : Access::NA;
      } else if (mode == Access::RO) {
        mode = n == Access::RO ? Access::RO : Access::NA;
      }
    }
  }

  VELMOR_TRY_ASSIGN(const std::optional<std::int64_t> locked, condition("pIsLocked"));
  // A lock takes writing away: RW becomes RO, WO has nothing left and becomes NA, and the other
  // modes stay. A pIsLocked that is absent or reads 0 changes nothing.
  if (locked && *locked != 0) {
    if (mode == Access::WO) mode = Access::NA;
    if (mode == Access::RW) mode = Access::RO;
  }
  return mode;
}

// ---------------------------------------------------------------------------------------------
// Limits

std::string describe_limits(const Limits& limits) {
  std::string text;
  if (limits.min && limits.max) {
    text = number_text(*limits.min) + " to " + number_text(*limits.max);
  } else if (limits.min) {
    text = "at least " + number_text(*limits.min);
  } else if (limits.max) {
    text = "at most " + number_text(*limits.max);
  } else {
    text = "any number";
  }
  // A step of 1 or less goes unmentioned: limits 0 and 255 read "0 to 255 in steps of 4" with a
  // step of 4, but just "0 to 255" with a step of 1.
  if (limits.inc && *limits.inc > 1) text += " in steps of " + number_text(*limits.inc);
  return text;
}

Status check_limits(std::string_view name, double value, const Limits& limits) {
  auto refuse = [&](const std::string& why) {
    return Error(quoted(name) + " takes " + describe_limits(limits) + "; " + number_text(value) +
                 " " + why);
  };
  if (limits.min && value < *limits.min) return refuse("is below it");
  if (limits.max && value > *limits.max) return refuse("is above it");
  // Steps count from the minimum, so without one there is no grid to test. With min 0, step 4 and
  // value 10, q is 2.5 and the neighbours are 0 + 2 * 4 = 8 and 12; if max is 11, the message
  // offers only 8.
  if (limits.min && limits.inc && *limits.inc > 1) {
    const double q = (value - *limits.min) / *limits.inc;
    if (std::fabs(q - std::trunc(q)) > 1e-9) {
      const double lower = *limits.min + std::floor(q) * *limits.inc;
      const double upper = lower + *limits.inc;
      const std::string hint =
          limits.max && upper > *limits.max
              ? "the nearest it takes is " + number_text(lower)
              : "the nearest it takes are " + number_text(lower) + " and " + number_text(upper);
      return refuse("is not one of its steps, and " + hint);
    }
  }
  return ok();
}

// The constant wins over the pointer, and a constant that does not parse is an error, not a reason
// to try the pointer. With neither tag the result is empty, and own_bounds then keeps its default.
// The depth is used as given, because the callers of own_bounds have already raised it.
Result<std::optional<double>> FeatureEval::int_property(const FeatureNode& node, Bound bound,
                                                        std::uint32_t depth) {
  const BoundTags tags = tags_of(bound);
  if (const std::optional<std::string_view> text = node.property(tags.constant)) {
    const std::optional<std::int64_t> value = parse_integer_text(*text);
    if (!value)
      return Error(quoted(node.name) + "'s " + tags.constant + " " + quoted(*text) +
                   " is not a number");
    return std::optional<double>(static_cast<double>(*value));
  }
  if (const std::optional<std::string_view> pointer = node.property(tags.pointer)) {
    VELMOR_TRY_ASSIGN(const std::int64_t value, read_int(*pointer, depth));
    return std::optional<double>(static_cast<double>(value));
  }
  return std::optional<double>();
}

Result<std::optional<double>> FeatureEval::float_property(const FeatureNode& node, Bound bound,
                                                          std::uint32_t depth) {
  const BoundTags tags = tags_of(bound);
  if (const std::optional<std::string_view> text = node.property(tags.constant)) {
    // The decimal form is tried first; the integer parser gets the texts it refuses.
    if (const std::optional<double> d = parse_decimal_text(*text)) return std::optional<double>(*d);
    if (const std::optional<std::int64_t> i = parse_integer_text(*text))
      return std::optional<double>(static_cast<double>(*i));
    return Error(quoted(node.name) + "'s " + tags.constant + " " + quoted(*text) +
                 " is not a number");
  }
  if (const std::optional<std::string_view> pointer = node.property(tags.pointer)) {
    VELMOR_TRY_ASSIGN(const double value, read_float(*pointer, depth));
    return std::optional<double>(value);
  }
  return std::optional<double>();
}

// The node's own bounds in the order min, max, inc, each replacing the default it is given.
Result<Limits> FeatureEval::own_bounds(const FeatureNode& node, Limits defaults,
                                       std::uint32_t depth, bool floating) {
  // The slots point into this call's own copy of the defaults and pair up with `bounds` by index,
  // so both lists must keep the same order.
  std::optional<double>* slots[] = {&defaults.min, &defaults.max, &defaults.inc};
  const Bound bounds[] = {Bound::Min, Bound::Max, Bound::Inc};
  for (int i = 0; i < 3; ++i) {
    VELMOR_TRY_ASSIGN(const std::optional<double> own, floating
                                                           ? float_property(node, bounds[i], depth)
                                                           : int_property(node, bounds[i], depth));
    // The node's own bound replaces the target's even where it is wider. A target of 0 to 255 with
    // an own Max of 100 gives 0 to 100.
    if (own) *slots[i] = own;
  }
  return defaults;
}

// Registers get the range their bits can hold, an Integer starts from its pValue target's limits
// and lays its own bounds over them, and an IntConverter maps its target's. Tags not handled here
// have no limits.
Result<Limits> FeatureEval::int_limits(std::string_view name, std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(name, depth));
  const std::string& tag = node->tag;
  if (tag == "IntReg" || tag == "MaskedIntReg") {
    VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(name, depth + 1));
    // A bit field counts its own width, a plain register all its bits, at most 64. A signed 12-bit
    // field gives -2048 to 2047, an unsigned 2-byte register 0 to 65535. ldexp accepts the full
    // 64, where shifting a 64-bit integer that far would be undefined.
    const std::uint64_t w =
        std::min<std::uint64_t>(location.bit_field ? location.width : location.length * 8, 64);
    const int bits = static_cast<int>(w);
    Limits limits;
    if (location.is_signed) {
      limits.min = -std::ldexp(1.0, bits - 1);
      limits.max = std::ldexp(1.0, bits - 1) - 1;
    } else {
      limits.min = 0.0;
      limits.max = std::ldexp(1.0, bits) - 1;
    }
    limits.inc = 1.0;
    return limits;
  }
  if (tag == "IntConverter") return converter_limits(*node, depth + 1, true);
  if (tag == "Integer") {
    Limits defaults;
    if (const std::optional<std::string_view> target = node->property("pValue")) {
      VELMOR_TRY_ASSIGN(defaults, int_limits(*target, depth + 1));
    }
    return own_bounds(*node, defaults, depth + 1, false);
  }
  return Limits{};
}

Result<Limits> FeatureEval::limits(std::string_view name, std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(name, depth));
  const std::string& tag = node->tag;
  if (tag == "Float") {
    Limits defaults;
    if (const std::optional<std::string_view> target = node->property("pValue")) {
      VELMOR_TRY_ASSIGN(defaults, limits(*target, depth + 1));
    }
    return own_bounds(*node, defaults, depth + 1, true);
  }
  if (tag == "FloatReg" || tag == "SwissKnife") return Limits{};
  if (tag == "Converter") return converter_limits(*node, depth + 1, false);
  // The remaining tags go to int_limits with the depth unchanged, as this is still the same node.
  return int_limits(name, depth);
}

// Carries the target's limits back through FormulaFrom, with each bound passed in as TO. The
// result has no step, and it is empty when the slope varies, since the ends of the range then need
// not give its extremes.
Result<Limits> FeatureEval::converter_limits(const FeatureNode& node, std::uint32_t depth,
                                             bool integer_mode) {
  if (node.props.empty()) return Limits{};
  if (detail::word_is(node.property("Slope"), "varying")) return Limits{};
  const std::optional<std::string_view> target = node.property("pValue");
  if (!target) return Limits{};
  VELMOR_TRY_ASSIGN(const Limits of_target, limits(*target, depth));
  auto through = [&](double bound) -> Result<double> {
    if (integer_mode) {
      VELMOR_TRY_ASSIGN(
          const std::int64_t v,
          eval_property_int(node.name, "FormulaFrom",
                            ExtraVariable<std::int64_t>{"TO", saturating_int(bound)}, depth));
      return static_cast<double>(v);
    }
    return eval_property_float(node.name, "FormulaFrom", ExtraVariable<double>{"TO", bound}, depth);
  };
  std::optional<double> a;
  std::optional<double> b;
  if (of_target.min) {
    VELMOR_TRY_ASSIGN(a, through(*of_target.min));
  }
  if (of_target.max) {
    VELMOR_TRY_ASSIGN(b, through(*of_target.max));
  }
  // A falling formula swaps the ends, so one bound alone could not be called a minimum or a
  // maximum. With 10 - TO and a target of 0 to 4, the ends come out as 10 and 6, giving 6 to 10.
  if (!a || !b) return Limits{};
  double low = *a;
  double high = *b;
  // With a NaN, the result of min and max would depend on argument order, so a NaN end takes the
  // other end's value. If both are NaN, they stay so.
  if (std::isnan(low)) low = high;
  if (std::isnan(high)) high = low;
  Limits limits;
  limits.min = std::min(low, high);
  limits.max = std::max(low, high);
  return limits;
}

Result<std::optional<Limits>> FeatureEval::feature_limits(std::string_view name) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  const std::optional<ValueClass> kind = value_class(node->tag);
  if (!kind) return Error(quoted(node->name) + " is a " + node->tag + ", which is not a feature");
  if (*kind == ValueClass::Floating) {
    VELMOR_TRY_ASSIGN(const Limits l, limits(name, 0));
    return std::optional<Limits>(l);
  }
  if (*kind == ValueClass::Integer) {
    VELMOR_TRY_ASSIGN(const Limits l, int_limits(name, 0));
    return std::optional<Limits>(l);
  }
  // An empty optional means that the feature is not a number; a Limits with no bounds means a
  // number without known limits.
  return std::optional<Limits>();
}

// ---------------------------------------------------------------------------------------------
// Enumeration entries and selector choices

Result<std::vector<EnumChoice>> FeatureEval::enum_entries(std::string_view name) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  std::vector<EnumChoice> choices;
  if (node->tag != "Enumeration") return choices;
  for (const NodeEntry& entry : node->entries) {
    // An entry that is not implemented is left out, while one that is unavailable stays in the
    // list with its flag false. An absent condition counts as met.
    if (entry.is_implemented) {
      VELMOR_TRY_ASSIGN(
          const std::int64_t implemented, with_context(read_int(*entry.is_implemented, 0), [&] {
            return "reading whether " + quoted(node->name) + " has " + quoted(entry.name);
          }));
      if (implemented == 0) continue;
    }
    bool available = true;
    if (entry.is_available) {
      VELMOR_TRY_ASSIGN(const std::int64_t value, read_int(*entry.is_available, 0));
      available = value != 0;
    }
    choices.push_back(EnumChoice{entry, available});
  }
  return choices;
}

std::string available_entry_names(const std::vector<EnumChoice>& choices) {
  std::string names;
  for (const EnumChoice& c : choices) {
    // Entries A, B and C with B unavailable give "A, C"; with none available the text is empty.
    if (!c.available) continue;
    if (!names.empty()) names += ", ";
    names += c.entry.name;
  }
  return names;
}

// Lists only the selectors that leave a real choice: those the feature does not depend on,
// enumerations with fewer than two entries and ranges of a single value are skipped.
Result<std::vector<SelectorChoices>> FeatureEval::selector_choices(std::string_view feature) {
  std::vector<SelectorChoices> out;
  for (const std::string& selector : tree_.selectors_of(feature)) {
    if (!tree_.depends_on(feature, selector)) continue;
    VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(selector));
    const std::optional<ValueClass> kind = value_class(node->tag);
    if (!kind) return Error(quoted(node->name) + " is a " + node->tag + ", which is not a feature");
    SelectorChoices choices{selector, {}};
    if (*kind == ValueClass::Enumeration) {
      VELMOR_TRY_ASSIGN(const std::vector<EnumChoice> entries, enum_entries(selector));
      // Unavailable entries count too, since enum_entries keeps them.
      if (entries.size() < 2) continue;
      for (const EnumChoice& e : entries) choices.choices.push_back(e.entry.name);
    } else {
      VELMOR_TRY_ASSIGN(const Limits l, int_limits(selector, 0));
      if (l.min && l.max && *l.min == *l.max) continue;
      // A numeric selector gets one text for its whole range, such as "0 to 3", not one per value.
      choices.choices.push_back(describe_limits(l));
    }
    out.push_back(std::move(choices));
  }
  return out;
}

}  // namespace velmor::genapi
