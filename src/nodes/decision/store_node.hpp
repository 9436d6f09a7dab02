// The store node ("Set Variables"): works out one value per row and writes them into the
// inspection's variables, all of them or none. Every row reads the variables as they were when the
// node began.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expr/expr_parse.hpp"
#include "graph/node.hpp"

namespace velmor::nodes {

class StoreNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
  std::optional<std::string> absent_because() const override { return reason_; }

 private:
  struct Row {
    std::string variable;
    Expression expression;
    std::optional<Expression> guard;
  };

  std::vector<Row> rows_;
  std::vector<Variable> variables_;
  std::shared_ptr<StateStore> state_;
  std::optional<std::string> reason_;
};

std::unique_ptr<Node> new_store_node();

}  // namespace velmor::nodes
