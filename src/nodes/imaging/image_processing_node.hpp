// The image_processing node: an ordered chain of image operations on one picture.
#pragma once

#include <memory>
#include <vector>

#include "graph/node.hpp"
#include "imaging/image_ops.hpp"

namespace velmor::nodes {

class ImageProcessingNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  const std::vector<imaging::Op>& ops() const { return ops_; }

 private:
  std::vector<imaging::Op> ops_;
};

std::unique_ptr<Node> new_image_processing_node();

}  // namespace velmor::nodes
