// The gs1_validate node: checks a GS1 element string and hands out its GTIN, lot, serial and
// dates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graph/node.hpp"

namespace velmor::nodes {

class Gs1ValidateNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::vector<std::string> required_;
};

std::unique_ptr<Node> new_gs1_validate_node();

}  // namespace velmor::nodes
