// The polar_unwrap node: a ring of the picture unrolled into a straight strip.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "imaging/polar_unwrap.hpp"

namespace velmor::nodes {

class PolarUnwrapNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  Region region_;
  imaging::StripPlan plan_;
};

std::unique_ptr<Node> new_polar_unwrap_node();

}  // namespace velmor::nodes
