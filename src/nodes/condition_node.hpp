// The condition node: decides a yes-or-no expression and takes the arrow `true` or `false`; when
// the expression cannot be decided it takes neither and says why.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "graph/node.hpp"
#include "nodes/node_expr.hpp"

namespace velmor::nodes {

class ConditionNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
  std::optional<std::string> taken_branch() const override;
  std::optional<std::string> absent_because() const override;

 private:
  std::optional<Expression> expression_;
  std::optional<bool> decision_;
  std::optional<std::string> reason_;
};

std::unique_ptr<Node> new_condition_node();

}  // namespace velmor::nodes
