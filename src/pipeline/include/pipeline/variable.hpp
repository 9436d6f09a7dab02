// The `[[variable]]` blocks of an inspection: the checks that turn them into the loaded list, the
// two lookups on it and the one rule of whether a value fits a variable's kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/flow_graph_variable.hpp"
#include "pipeline/pipeline_file.hpp"
#include "records/state_store.hpp"

namespace velmor {

// The blocks in document order into variables in the same order; the first broken rule is the
// error and no list is returned.
Result<std::vector<Variable>> variables_check(std::vector<VariableSpec> specs);

// The variable called exactly `name`, or nullptr.
const Variable* pipeline_variable(const std::vector<Variable>& variables, std::string_view name);

// The names, in declaration order.
std::vector<std::string_view> variable_names(const std::vector<Variable>& variables);

// The value converted into the kind, or none when it does not fit.
std::optional<Value> variable_coerce(const Value& value, VariableKind kind);

// The variables as the state store is told of them, in the same order.
std::vector<DeclaredVariable> declared_variables(const std::vector<Variable>& variables);

}  // namespace velmor
