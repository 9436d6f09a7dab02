// The annotate node: a declaration of what the picture explaining a result shows, the picture at
// `image` with the drawings and answers its `show` list names. It measures nothing, holds nothing
// and runs every frame, whatever its inputs.
#pragma once

#include <memory>

#include "graph/node.hpp"

namespace velmor::nodes::annotate {

class AnnotateNode final : public Node {
 public:
  AnnotateNode() : Node(NodeTraits{.gathers = true}) {}
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
};

std::unique_ptr<Node> new_annotate_node();

}  // namespace velmor::nodes::annotate
