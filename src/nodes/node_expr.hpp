// Expressions in a node's settings: parsing one turns each reference it reads into a required
// input port, and the inputs of a run answer the names the expression reads.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "expr/eval.hpp"
#include "expr/expr_parse.hpp"
#include "graph/node_inputs.hpp"
#include "graph/node_ports.hpp"

namespace velmor::nodes {

struct NodeExpression {
  Expression expression;
  std::vector<PortDecl> ports;  // one per distinct reference, in order of first appearance
};

// Parses `text`; a failure carries the context "parsing {label}". References whose first name is
// one of `own_names` become no port. Each port records `param_source`, the path of the setting
// that holds the text.
Result<NodeExpression> parse_node_expression(std::string_view text, std::string_view label,
                                             std::span<const std::string> own_names,
                                             std::string_view param_source);

// A value made of (path, value) items: the first item with an empty path wins; otherwise a record
// by first path segment, in order of first appearance. `items` is not empty.
struct NestItem {
  std::vector<std::string> path;
  Value value;
};
Value nest_input_values(std::vector<NestItem> items);

// The resolver over a run's inputs: a name is the input of that name, or the record of the inputs
// named below it, or an absent value "nothing named '{}' is wired to this node". `word.member` is
// read where the input of that name lies when no input is named `word` alone, which would win.
class NodeInputResolver final : public ValueResolver {
 public:
  explicit NodeInputResolver(const NodeInputs& inputs) : inputs_(inputs) {}
  Result<Value> lookup_name(std::string_view word) const override;
  const Value* lookup_member(std::string_view word, std::string_view member) const override;

 private:
  const NodeInputs& inputs_;
};

Value resolve_node_input(const NodeInputs& inputs, std::string_view name);

}  // namespace velmor::nodes
