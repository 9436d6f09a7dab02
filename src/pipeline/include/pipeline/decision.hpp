// Decision settings: node settings whose manifest declares `yields`, expressions that must come
// out as a type (a condition's test must decide true or false). Checked once the flow graph is
// built, so a bare measurement written as a test is refused at load rather than on every frame.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "graph/flow_graph.hpp"
#include "manifest/registry.hpp"
#include "value/value_type.hpp"

namespace velmor {

// One decision setting of a node.
struct DecisionSetting {
  std::string label;       // the parameter path, or "path 'name'" / "path 3" for a list row
  std::string expression;  // the text in the settings
  std::string yields;      // the declared type name
};

// The decision settings of a node's settings under its manifest, in declaration order.
std::vector<DecisionSetting> decision_settings(const Manifest& manifest, const toml::Value& params);

// What types an expression against a built graph for one node: the lint's finding as an error,
// else the inferred type, or none when it does not parse or its type cannot be worked out.
using DecisionTyper = std::function<Result<std::optional<ValueType>>(
    const FlowGraph& graph, std::size_t node, const std::string& expression)>;

// Every decision setting of every node in graph order must come out as its declared type. The
// first that does not is the error.
Status yields_check(const FlowGraph& graph, const ManifestRegistry& manifests,
                    const DecisionTyper& typer);

}  // namespace velmor
