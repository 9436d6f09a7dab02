// The math and logic nodes: one implementation, two types. Each named answer is worked out from
// an expression: numbers for math (the record `values`), yes-or-no answers for logic (`flags`).
// An answer that reads something not found is absent and says why; the others keep theirs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "expr/expr_parse.hpp"
#include "graph/node.hpp"

namespace velmor::nodes {

enum class ComputeKind { math, logic };

class ComputeNode final : public Node {
 public:
  explicit ComputeNode(ComputeKind kind) : kind_(kind) {}
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  struct Answer {
    std::string name;
    Expression expression;
  };

  ComputeKind kind_;
  std::vector<Answer> answers_;
};

std::unique_ptr<Node> new_math_node();
std::unique_ptr<Node> new_logic_node();

}  // namespace velmor::nodes
