// The image_processing node: an ordered chain of image operations on one picture.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "graph/node.hpp"
#include "imaging/image_chain.hpp"
#include "imaging/image_ops.hpp"
#include "nodes/imaging/image_op_reader.hpp"

namespace velmor::nodes {

struct OutputSettings {
  std::string depth = "auto";

  friend bool operator==(const OutputSettings&, const OutputSettings&) = default;
};

struct ImageProcessingParams {
  std::vector<OpSettings> op;
  OutputSettings output;

  friend bool operator==(const ImageProcessingParams&, const ImageProcessingParams&) = default;
};

// Reads the node's `params` without its input wiring; a refusal is worded as the decoder words
// it, under the context "parsing image_processing params".
Result<ImageProcessingParams> read_image_processing_params(const toml::Value& params);

class ImageProcessingNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
  // Writes each operation over the picture before it where the chain holds that one alone.
  Result<NodeAnswer> run_handed(NodeInputs&& inputs, std::span<const std::string> unread) override;

  const std::vector<imaging::Op>& ops() const { return ops_; }

 private:
  static Error not_an_image();
  NodeAnswer chain_answer(const imaging::ChainRun& chain) const;

  std::vector<imaging::Op> ops_;
};

std::unique_ptr<Node> new_image_processing_node();

}  // namespace velmor::nodes
