// The switch node: the multi-way decision of a flowchart. It evaluates one value and takes the
// arrow named after the case it equals, or `other`; an absent value decides nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "expr/expr_parse.hpp"
#include "graph/node.hpp"

namespace velmor::nodes {

class SwitchNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
  std::optional<std::string> taken_branch() const override { return taken_; }
  std::optional<std::string> absent_because() const override { return undecided_; }

 private:
  using Cases = std::variant<std::monostate, std::vector<std::int64_t>, std::vector<std::string>>;

  Cases cases_;
  std::optional<Expression> expression_;
  std::optional<std::string> taken_;
  std::optional<std::string> undecided_;
};

std::unique_ptr<Node> new_switch_node();

}  // namespace velmor::nodes
