// The color_match node: names the colour of the picture, of a region on it, or of each class of
// a label map after the nearest of its taught samples, by the region's average colour or by a
// vote of its pixels.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/node.hpp"
#include "nodes/color/color_match_params.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes {

// One sample ready for matching: its name and its colour in the configured space.
struct ReferenceColour {
  std::string name;
  ColourCoords coords{};

  friend bool operator==(const ReferenceColour&, const ReferenceColour&) = default;
};

class ColorMatchNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  const std::optional<color_match::Params>& params() const { return params_; }
  const std::vector<ReferenceColour>& references() const { return references_; }
  const std::optional<Region>& region() const { return region_; }

 private:
  std::optional<color_match::Params> params_;
  std::vector<ReferenceColour> references_;
  std::optional<Region> region_;
};

std::unique_ptr<Node> new_color_match_node();

}  // namespace velmor::nodes
