// Integer and floating values of numeric nodes, read and written, and the formula nodes.
#include <bit>
#include <cmath>
#include <cstring>

#include "base/number_text.hpp"
#include "genapi/eval.hpp"
#include "genapi/eval_detail.hpp"

namespace velmor::genapi {
namespace {

using detail::quoted;

bool tag_in(const std::string& tag, std::initializer_list<std::string_view> tags) {
  for (std::string_view t : tags)
    if (tag == t) return true;
  return false;
}

Error holds_text(const std::string& name) {
  return Error(quoted(name) + " holds text, not a number");
}
Error no_value(const FeatureNode& node) {
  return Error(quoted(node.name) + " is a " + node.tag + " with neither a pValue nor a Value");
}
Error value_not_a_number(const FeatureNode& node, std::string_view text) {
  return Error(quoted(node.name) + "'s Value " + quoted(text) + " is not a number");
}
Error read_only_formula(const std::string& name) {
  return Error(quoted(name) + " is a formula over other values, so it can be read and not written");
}
Error converter_without_target(const FeatureNode& node) {
  return Error(quoted(node.name) + (node.tag == "IntConverter"
                                        ? " is an IntConverter with no pValue"
                                        : " is a Converter with no pValue"));
}
Error write_only(const std::string& name) {
  return Error(quoted(name) + " is write-only");
}
Error read_only(const std::string& name) {
  return Error(quoted(name) + " is read-only");
}

std::string limits_context(const std::string& name) {
  return "reading " + quoted(name) + "'s limits, which a write has to be checked against";
}

// The low `width` bits set (all 64 for a width of 64 or more).
std::uint64_t low_mask(std::uint32_t width) {
  return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

}  // namespace

Result<std::int64_t> FeatureEval::constant_int(const FeatureNode& node) {
  if (std::optional<WrittenValue> written = tree_.written_value(node.name)) {
    if (const auto* i = std::get_if<std::int64_t>(&*written)) return *i;
    if (const auto* f = std::get_if<double>(&*written)) return saturating_int(*f);
    return holds_text(node.name);
  }
  const std::optional<std::string_view> text = node.property("Value");
  if (!text) return no_value(node);
  if (const std::optional<std::int64_t> i = parse_integer_text(*text)) return *i;
  if (const std::optional<double> d = parse_decimal_text(*text)) return saturating_int(*d);
  return value_not_a_number(node, *text);
}

Result<std::int64_t> FeatureEval::read_int(std::string_view name, std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(name, depth));
  const std::string& tag = node->tag;
  if (tag_in(tag, {"Float", "FloatReg", "Converter", "SwissKnife"})) {
    VELMOR_TRY_ASSIGN(const double value, read_float(name, depth));
    if (!std::isfinite(value))
      return Error(quoted(node->name) + " is " + number_text(value) +
                   ", which is not a whole number");
    return rounded_int(value);
  }
  if (tag == "IntReg" || tag == "MaskedIntReg") {
    VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(name, depth + 1));
    if (location.access_mode == "WO") return write_only(node->name);
    VELMOR_TRY_ASSIGN(std::uint64_t value, read_register_int(location));
    std::uint64_t bits = location.length * 8;
    if (location.bit_field) {
      value = location.low_bit >= 64 ? 0 : value >> location.low_bit;
      value &= low_mask(location.width);
      bits = location.width;
    }
    if (location.is_signed && bits >= 1 && bits <= 63) {
      const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
      if (value & sign) value |= ~low_mask(static_cast<std::uint32_t>(bits));
    }
    return static_cast<std::int64_t>(value);
  }
  if (tag == "IntConverter") {
    const std::optional<std::string_view> target = node->property("pValue");
    if (!target) return converter_without_target(*node);
    VELMOR_TRY_ASSIGN(const std::int64_t to, read_int(*target, depth + 1));
    return eval_property_int(name, "FormulaFrom", ExtraVariable<std::int64_t>{"TO", to}, depth + 1);
  }
  if (tag == "IntSwissKnife") return eval_property_int(name, "Formula", std::nullopt, depth + 1);
  if (tag_in(tag, {"Integer", "Boolean", "Command", "Enumeration"})) {
    if (const std::optional<std::string_view> target = node->property("pValue"))
      return read_int(*target, depth + 1);
    return constant_int(*node);
  }
  return Error(quoted(node->name) + " is a " + tag + ", which does not have a numeric value");
}

Result<double> FeatureEval::read_float(std::string_view name, std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(name, depth));
  const std::string& tag = node->tag;
  if (tag == "Float") {
    if (const std::optional<std::string_view> target = node->property("pValue"))
      return read_float(*target, depth + 1);
    if (std::optional<WrittenValue> written = tree_.written_value(node->name)) {
      if (const auto* i = std::get_if<std::int64_t>(&*written)) return static_cast<double>(*i);
      if (const auto* f = std::get_if<double>(&*written)) return *f;
      return holds_text(node->name);
    }
    const std::optional<std::string_view> text = node->property("Value");
    if (!text) return no_value(*node);
    if (const std::optional<double> d = parse_decimal_text(*text)) return *d;
    if (const std::optional<std::int64_t> i = parse_integer_text(*text))
      return static_cast<double>(*i);
    return value_not_a_number(*node, *text);
  }
  if (tag == "FloatReg") {
    VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(name, depth + 1));
    if (location.access_mode == "WO") return write_only(node->name);
    VELMOR_TRY_ASSIGN(const Bytes bytes, read_register_bytes(location.address, location.length));
    if (bytes.size() != 4 && bytes.size() != 8)
      return Error(quoted(node->name) + " is a FloatReg of " + std::to_string(location.length) +
                   " bytes, which is not IEEE-754");
    const std::uint64_t bits =
        detail::unsigned_from_bytes(bytes.data(), bytes.size(), location.big_endian);
    if (bytes.size() == 4)
      return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    return std::bit_cast<double>(bits);
  }
  if (tag == "Converter") {
    const std::optional<std::string_view> target = node->property("pValue");
    if (!target) return converter_without_target(*node);
    VELMOR_TRY_ASSIGN(const double to, read_float(*target, depth + 1));
    return eval_property_float(name, "FormulaFrom", ExtraVariable<double>{"TO", to}, depth + 1);
  }
  if (tag == "SwissKnife") return eval_property_float(name, "Formula", std::nullopt, depth + 1);
  VELMOR_TRY_ASSIGN(const std::int64_t value, read_int(name, depth));
  return static_cast<double>(value);
}

Status FeatureEval::write_int(std::string_view name, std::int64_t value, std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(name, depth));
  const std::string& tag = node->tag;
  if (tag_in(tag, {"Float", "FloatReg", "Converter"}))
    return write_float(name, static_cast<double>(value), depth);
  if (tag == "Integer") {
    VELMOR_TRY_ASSIGN(const Limits bounds, with_context(int_limits(name, depth + 1), [&] {
                        return limits_context(node->name);
                      }));
    VELMOR_CHECK(check_limits(node->name, static_cast<double>(value), bounds));
  }
  if (tag_in(tag, {"Integer", "Boolean", "Command", "Enumeration"})) {
    if (const std::optional<std::string_view> target = node->property("pValue"))
      return write_int(*target, value, depth + 1);
    tree_.store_written(node->name, value);
    return ok();
  }
  if (tag == "IntReg" || tag == "MaskedIntReg") {
    VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(name, depth + 1));
    if (location.access_mode == "RO") return read_only(node->name);
    const std::uint64_t w = location.bit_field ? location.width : location.length * 8;
    bool fits = true;
    if (!location.is_signed) {
      fits = value >= 0 && (w >= 64 || static_cast<std::uint64_t>(value) < (std::uint64_t{1} << w));
    } else if (w == 0) {
      fits = value == 0;
    } else if (w < 64) {
      const std::int64_t half = std::int64_t{1} << (w - 1);
      fits = value >= -half && value < half;
    }
    if (!fits)
      return Error(std::to_string(value) + " does not fit " + quoted(node->name) + ", a " +
                   (location.is_signed ? "signed " : "") + std::to_string(w) + "-bit field");
    if (!location.bit_field) return write_register_int(location, static_cast<std::uint64_t>(value));
    if (location.access_mode == "WO")
      return Error(quoted(node->name) +
                   " is a bit field in a write-only register, so the bits around it cannot be "
                   "kept");
    VELMOR_TRY_ASSIGN(const std::uint64_t old, read_register_int(location));
    const std::uint64_t mask = low_mask(location.width);
    const std::uint32_t shift = location.low_bit;
    const std::uint64_t placed_mask = shift >= 64 ? 0 : mask << shift;
    const std::uint64_t placed =
        shift >= 64 ? 0 : (static_cast<std::uint64_t>(value) & mask) << shift;
    return write_register_int(location, (old & ~placed_mask) | placed);
  }
  if (tag == "IntConverter") {
    const std::optional<std::string_view> target = node->property("pValue");
    if (!target) return converter_without_target(*node);
    VELMOR_TRY_ASSIGN(const std::int64_t to,
                      eval_property_int(name, "FormulaTo",
                                        ExtraVariable<std::int64_t>{"FROM", value}, depth + 1));
    return write_int(*target, to, depth + 1);
  }
  if (tag == "SwissKnife" || tag == "IntSwissKnife") return read_only_formula(node->name);
  return Error(quoted(node->name) + " is a " + tag + ", which does not take a number");
}

Status FeatureEval::write_float(std::string_view name, double value, std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, enter(name, depth));
  const std::string& tag = node->tag;
  if (tag == "Float") {
    VELMOR_TRY_ASSIGN(const Limits bounds, with_context(limits(name, depth + 1), [&] {
                        return limits_context(node->name);
                      }));
    VELMOR_CHECK(check_limits(node->name, value, bounds));
    if (const std::optional<std::string_view> target = node->property("pValue"))
      return write_float(*target, value, depth + 1);
    tree_.store_written(node->name, value);
    return ok();
  }
  if (tag == "FloatReg") {
    VELMOR_TRY_ASSIGN(const RegisterLocation location, register_location(name, depth + 1));
    if (location.access_mode == "RO") return read_only(node->name);
    if (location.length != 4 && location.length != 8)
      return Error(quoted(node->name) + " is a FloatReg of " + std::to_string(location.length) +
                   " bytes, which is not IEEE-754 single or double, and guessing at an encoding "
                   "would set a value nobody asked for");
    const std::uint64_t bits = location.length == 4
                                   ? std::bit_cast<std::uint32_t>(static_cast<float>(value))
                                   : std::bit_cast<std::uint64_t>(value);
    return write_register_int(location, bits);
  }
  if (tag == "Converter") {
    const std::optional<std::string_view> target = node->property("pValue");
    if (!target) return converter_without_target(*node);
    VELMOR_TRY_ASSIGN(
        const double to,
        eval_property_float(name, "FormulaTo", ExtraVariable<double>{"FROM", value}, depth + 1));
    return write_float(*target, to, depth + 1);
  }
  if (tag == "SwissKnife" || tag == "IntSwissKnife") return read_only_formula(node->name);
  if (!std::isfinite(value))
    return Error(number_text(value) + " is not a number " + quoted(node->name) + " can hold");
  return write_int(name, rounded_int(value), depth);
}

// ---------------------------------------------------------------------------------------------
// Formula nodes

Result<FormulaExpr> FeatureEval::parse_formula_property(std::string_view name,
                                                        std::string_view property) {
  VELMOR_TRY_ASSIGN(const FeatureNode* node, tree_.node(name));
  const std::optional<std::string_view> text = node->property(property);
  if (!text)
    return Error(quoted(node->name) + " is a " + node->tag + " with no " + std::string(property));
  return with_context(genapi_formula(*text), [&] {
    return quoted(node->name) + "'s " + std::string(property) + " " + quoted(*text);
  });
}

template <typename T>
Result<T> FeatureEval::eval_property(std::string_view name, std::string_view property,
                                     std::optional<ExtraVariable<T>> extra, std::uint32_t depth) {
  VELMOR_TRY_ASSIGN(const FormulaExpr expr, parse_formula_property(name, property));
  const FeatureNode& node = *tree_.find(name);
  auto resolve = [&](const std::string& variable) {
    return formula_variable<T>(node, variable, extra, depth);
  };
  Result<T> value = [&]() -> Result<T> {
    if constexpr (std::is_same_v<T, double>) {
      return eval_formula_float(expr, resolve);
    } else {
      return eval_formula_int(expr, resolve);
    }
  }();
  return with_context(std::move(value), [&] {
    return "evaluating " + quoted(node.name) + "'s " + std::string(property);
  });
}

template <typename T>
Result<T> FeatureEval::formula_variable(const FeatureNode& node, const std::string& variable,
                                        std::optional<ExtraVariable<T>> extra,
                                        std::uint32_t depth) {
  constexpr bool kFloating = std::is_same_v<T, double>;
  if (extra && extra->name == variable) return extra->value;
  const NodeProperty* found = nullptr;
  for (const NodeProperty& p : node.props)
    if (p.name == variable) {
      found = &p;
      break;
    }
  if (!found) return Error("the formula names " + variable + ", which none of its variables is");
  if (found->tag == "pVariable") {
    if constexpr (kFloating) {
      return read_float(found->text, depth);
    } else {
      return read_int(found->text, depth);
    }
  }
  if (found->tag == "Expression") {
    // A sub-expression counts one step of the chain, so one that names itself ends as a cycle.
    VELMOR_CHECK(enter(node.name, depth + 1));
    VELMOR_TRY_ASSIGN(const FormulaExpr expr, genapi_formula(found->text));
    auto resolve = [&](const std::string& name) {
      return formula_variable<T>(node, name, extra, depth + 1);
    };
    if constexpr (kFloating) {
      return eval_formula_float(expr, resolve);
    } else {
      return eval_formula_int(expr, resolve);
    }
  }
  if (found->tag == "Constant") {
    const std::optional<std::int64_t> i = parse_integer_text(found->text);
    const std::optional<double> d = parse_decimal_text(found->text);
    if constexpr (kFloating) {
      if (d) return *d;
      if (i) return static_cast<double>(*i);
    } else {
      if (i) return *i;
      if (d) return saturating_int(*d);
    }
    return Error("the constant " + variable + " is " + quoted(found->text) +
                 ", which is not a number");
  }
  return Error(variable + " is a " + quoted(found->tag) + ", which a formula cannot read");
}

Result<std::int64_t> FeatureEval::eval_property_int(
    std::string_view name, std::string_view property,
    std::optional<ExtraVariable<std::int64_t>> extra, std::uint32_t depth) {
  return eval_property<std::int64_t>(name, property, extra, depth);
}

Result<double> FeatureEval::eval_property_float(std::string_view name, std::string_view property,
                                                std::optional<ExtraVariable<double>> extra,
                                                std::uint32_t depth) {
  return eval_property<double>(name, property, extra, depth);
}

Result<std::int64_t> FeatureEval::formula_variable_int(
    const FeatureNode& node, const std::string& variable,
    std::optional<ExtraVariable<std::int64_t>> extra, std::uint32_t depth) {
  return formula_variable<std::int64_t>(node, variable, extra, depth);
}

Result<double> FeatureEval::formula_variable_float(const FeatureNode& node,
                                                   const std::string& variable,
                                                   std::optional<ExtraVariable<double>> extra,
                                                   std::uint32_t depth) {
  return formula_variable<double>(node, variable, extra, depth);
}

}  // namespace velmor::genapi
