// The verdict node: combines every check into the one answer the line acts on, and names the
// checks that failed and those that could not be judged.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "expr/expr_parse.hpp"
#include "graph/node.hpp"
#include "nodes/decision/decision_params.hpp"

namespace velmor::nodes {

struct VerdictParams {
  VerdictMode mode = VerdictMode::all_pass;
  std::optional<std::string> expression;

  friend bool operator==(const VerdictParams&, const VerdictParams&) = default;
};

// Reads the node's `params`, passing over keys it does not name (such as `checks`, which wires
// the input); a refusal carries the context "parsing verdict params".
Result<VerdictParams> read_verdict_params(const toml::Value& params);

class VerdictNode final : public Node {
 public:
  static inline const NodeTraits kTraits{.gathers = true, .answers_verdict = true};
  VerdictNode() : Node(kTraits) {}

  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  Result<NodeAnswer> run_checks(const NodeInputs& inputs) const;
  Result<NodeAnswer> run_expression(const NodeInputs& inputs) const;

  VerdictMode mode_ = VerdictMode::all_pass;
  std::optional<Expression> expression_;
};

std::unique_ptr<Node> new_verdict_node();

}  // namespace velmor::nodes
