// The pipeline variables as the flow graph and the runner see them: a name, a kind, the initial
// value and whether the value survives between runs.
#pragma once

#include <string>
#include <string_view>

#include "value/value.hpp"
#include "value/value_type.hpp"

namespace velmor {

enum class VariableKind { Float, Int, Bool, String };

// "float", "int", "bool", "string".
std::string_view variable_kind_name(VariableKind kind);

// The type a variable reads as: float as a plain f32, int, bool, string.
ValueType variable_kind_type(VariableKind kind);

struct Variable {
  std::string name;
  VariableKind kind = VariableKind::Float;
  Value initial;
  bool persistent = false;
};

}  // namespace velmor
