// The status node: the part's verdict and whether it can be believed, judged from named checks or
// one bare expression, with every check that did not hold named in `failed` and `reason`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "expr/expr_parse.hpp"
#include "graph/node.hpp"

namespace velmor::nodes {

struct StatusCheck {
  Expression expression;
  std::optional<std::string> name;  // none for the bare expression
  bool about_part = false;          // clear when it reads nothing but nodes' `status`
};

class StatusNode final : public Node {
 public:
  // Its `ok` output says whether the frame's answer can be believed.
  static inline const NodeTraits kTraits{
      .gathers = true, .answers_verdict = true, .trust_port = "ok"};
  StatusNode() : Node(kTraits) {}

  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::vector<StatusCheck> checks_;
};

std::unique_ptr<Node> new_status_node();

}  // namespace velmor::nodes
