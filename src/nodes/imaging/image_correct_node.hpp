// The image_correct node: a box cut out of the picture and straightened, optionally through an
// unwarp calibration first.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "imaging/image_correct.hpp"

namespace velmor::nodes {

struct ImageCorrectParams {
  std::string interpolation = "bilinear";
  std::optional<toml::Value> region;
  std::optional<std::string> unwarp;

  friend bool operator==(const ImageCorrectParams&, const ImageCorrectParams&) = default;
};

// Reads the node's `params` without its input wiring; a refusal carries its key path and the
// context "parsing image_correct params".
Result<ImageCorrectParams> read_image_correct_params(const toml::Value& params);

class ImageCorrectNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  imaging::Interpolation interpolation_ = imaging::Interpolation::bilinear;
  std::optional<Region> region_;
  std::optional<Transform> perspective_;
  double mm_per_px_ = 0;
};

std::unique_ptr<Node> new_image_correct_node();

}  // namespace velmor::nodes
