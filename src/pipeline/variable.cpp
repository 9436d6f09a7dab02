/*
 * Turns the variable declarations of a pipeline into checked Variable records and converts values
 * to a variable's declared kind. variables_check takes the specs in order and stops at the first
 * one it refuses, so a returned list has unique identifier names and initial values that match
 * their kinds. The lookup, name and declaration helpers then work on that list. Two conversions
 * live here with different strictness: initial_of for what is written in the file, and
 * variable_coerce for values that arrive later.
 */
#include "pipeline/variable.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "toml/inline_text.hpp"

namespace velmor {
namespace {

bool ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Letters and digits are tested by ASCII range, not by locale, so an accented letter is refused.
// `_x1` passes; `1x` and the empty name do not.
bool is_identifier(std::string_view name) {
  if (name.empty() || !(ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(ascii_letter(c) || ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

// The match is exact and case-sensitive: `Float` gives nullopt, which variables_check reports as
// an unknown kind.
std::optional<VariableKind> kind_of(std::string_view word) {
  if (word == "float") return VariableKind::Float;
  if (word == "int") return VariableKind::Int;
  if (word == "bool") return VariableKind::Bool;
  if (word == "string") return VariableKind::String;
  return std::nullopt;
}

// The one widening allowed is integer to float, so a float variable may start at 3 and gets 3.0.
// The reverse is refused even for a whole number: an int variable that starts at 3.0 gives
// nullopt.
std::optional<Value> initial_of(const toml::Value& initial, VariableKind kind) {
  switch (kind) {
    case VariableKind::Float:
      if (initial.is_float()) return Value(Scalar{initial.as_float(), {}, false});
      if (initial.is_integer()) {
        return Value(Scalar{static_cast<double>(initial.as_integer()), {}, false});
      }
      return std::nullopt;
    case VariableKind::Int:
      if (initial.is_integer()) return Value(initial.as_integer());
      return std::nullopt;
    case VariableKind::Bool:
      if (initial.is_boolean()) return Value(initial.as_boolean());
      return std::nullopt;
    case VariableKind::String:
      if (initial.is_string()) return Value(initial.as_string());
      return std::nullopt;
  }
  return std::nullopt;
}

VariableType declared_type(VariableKind kind) {
  switch (kind) {
    case VariableKind::Float:
      return VariableType::Float;
    case VariableKind::Int:
      return VariableType::Int;
    case VariableKind::Bool:
      return VariableType::Bool;
    case VariableKind::String:
      return VariableType::String;
  }
  return VariableType::Float;
}

}  // namespace

Result<std::vector<Variable>> variables_check(std::vector<VariableSpec> specs) {
  std::vector<Variable> out;
  out.reserve(specs.size());
  for (VariableSpec& spec : specs) {
    const std::string& name = spec.name;
    if (name.empty()) return Error("a variable needs a name");
    if (!is_identifier(name)) {
      return Error("`" + name +
                   "` is not a name a variable may have. A letter or `_`, then letters, digits or "
                   "`_` \u2014 it is read as `var." +
                   name + "` inside an expression, and that is what has to parse.");
    }
    // The search runs over the variables accepted so far, so the second of two equal names is the
    // one refused.
    if (pipeline_variable(out, name) != nullptr) {
      return Error("two variables are called `" + name +
                   "`. A name is an identity, and a duplicate makes every `var." + name +
                   "` ambiguous exactly where somebody is relying on it.");
    }
    // `point` and `datetime` are caught before kind_of, which knows neither word, so that they get
    // their own explanation instead of the general message about unknown kinds.
    if (spec.type == "point") {
      return Error("`" + name +
                   "` is declared `point`, and a variable cannot hold one yet. A point is a value "
                   "the platform has, but storing one needs it to survive the state store, which "
                   "holds numbers, words and yes-or-nos. Store `var." +
                   name + "_x` and `var." + name +
                   "_y`, or read the point straight off the node that found it.");
    }
    if (spec.type == "datetime") {
      return Error("`" + name +
                   "` is declared `datetime`, and this platform has no date-and-time value yet. "
                   "Nothing measures one and no expression can compare two, so a variable holding "
                   "one could only be text pretending. It arrives together with `frame.*` in "
                   "expressions.");
    }
    auto kind = kind_of(spec.type);
    if (!kind) {
      return Error("`" + name + "` is declared `" + spec.type +
                   "`, which is not a kind of variable. Those are: float, int, bool, string.");
    }
    auto initial = initial_of(spec.initial, *kind);
    if (!initial) {
      return Error("`" + name + "` is a " + std::string(variable_kind_name(*kind)) +
                   " and starts at " + toml_inline_text(spec.initial) +
                   ", which is not one. An initial value is written in the type the variable was "
                   "declared as.");
    }
    // `name` refers to spec.name, which is moved from here, so nothing after this statement in the
    // loop body may use it.
    out.push_back(Variable{std::move(spec.name), *kind, std::move(*initial), spec.persistent});
  }
  return out;
}

// The pointer leads into the caller's vector and holds until that vector is changed or destroyed.
// Null means that no variable has the name.
const Variable* pipeline_variable(const std::vector<Variable>& variables, std::string_view name) {
  for (const Variable& v : variables) {
    if (v.name == name) return &v;
  }
  return nullptr;
}

// The views borrow the names inside `variables`, so the result must not outlive that vector or its
// strings.
std::vector<std::string_view> variable_names(const std::vector<Variable>& variables) {
  std::vector<std::string_view> names;
  names.reserve(variables.size());
  for (const Variable& v : variables) names.push_back(v.name);
  return names;
}

// Yields nullopt when the value does not fit the kind. Numbers convert between the int and float
// kinds under the limits below, but there is no crossing between numbers, bools and strings: an
// integer 1 is not accepted for a bool.
std::optional<Value> variable_coerce(const Value& value, VariableKind kind) {
  switch (kind) {
    case VariableKind::Float:
      if (auto* i = std::get_if<std::int64_t>(&value.variant())) {
        return Value(Scalar{static_cast<double>(*i), {}, false});
      }
      // A scalar is passed on whole, with its other members kept, whereas an integer becomes a new
      // scalar with those members at plain defaults.
      if (auto* s = std::get_if<Scalar>(&value.variant())) return Value(*s);
      return std::nullopt;
    case VariableKind::Int: {
      if (auto* i = std::get_if<std::int64_t>(&value.variant())) return Value(*i);
      auto* s = std::get_if<Scalar>(&value.variant());
      // Infinity and NaN are refused here, before the range tests, and so is a number with a
      // fractional part: 2.5 gives nullopt, -3.0 goes on and becomes -3.
      if (s == nullptr || !std::isfinite(s->value) || s->value - std::trunc(s->value) != 0) {
        return std::nullopt;
      }
      // The bound is 2^63 because a double holds it exactly, while the largest int64, one less,
      // would round up to it. Casting a double at or above the bound is undefined, so such values
      // are clamped first: 1e19 becomes the int64 maximum and -1e19 the minimum.
      constexpr double limit = 9223372036854775808.0;  // 2^63
      if (s->value >= limit) return Value(std::numeric_limits<std::int64_t>::max());
      if (s->value <= -limit) return Value(std::numeric_limits<std::int64_t>::min());
      return Value(static_cast<std::int64_t>(s->value));
    }
    case VariableKind::Bool:
      if (auto* b = std::get_if<bool>(&value.variant())) return Value(*b);
      return std::nullopt;
    case VariableKind::String:
      if (auto* t = std::get_if<std::string>(&value.variant())) return Value(*t);
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<DeclaredVariable> declared_variables(const std::vector<Variable>& variables) {
  std::vector<DeclaredVariable> declared;
  declared.reserve(variables.size());
  for (const Variable& v : variables) {
    declared.push_back(DeclaredVariable{v.name, declared_type(v.kind), v.initial, v.persistent});
  }
  return declared;
}

}  // namespace velmor
