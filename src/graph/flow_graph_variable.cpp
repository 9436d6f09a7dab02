#include "graph/flow_graph_variable.hpp"

namespace velmor {

std::string_view variable_kind_name(VariableKind kind) {
  switch (kind) {
    case VariableKind::Float:
      return "float";
    case VariableKind::Int:
      return "int";
    case VariableKind::Bool:
      return "bool";
    case VariableKind::String:
      return "string";
  }
  return "float";
}

ValueType variable_kind_type(VariableKind kind) {
  switch (kind) {
    case VariableKind::Float:
      return ValueType::f32();
    case VariableKind::Int:
      return ValueType::of(ValueTypeKind::Int);
    case VariableKind::Bool:
      return ValueType::of(ValueTypeKind::Bool);
    case VariableKind::String:
      return ValueType::of(ValueTypeKind::String);
  }
  return ValueType::f32();
}

}  // namespace velmor
