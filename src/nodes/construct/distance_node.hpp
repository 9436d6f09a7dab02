// The distance node: the span between two found points, the gap or the width across two circles,
// or the gap from a point square to a line, in the millimetres of the frame they were found in.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "toml/record.hpp"

namespace velmor::nodes::construct {

enum class DistanceMode { center_to_center, min, max, point_to_line };

struct DistanceParams {
  DistanceMode mode = DistanceMode::center_to_center;

  friend bool operator==(const DistanceParams&, const DistanceParams&) = default;
};

// Reads the node's settings without its input wiring, refusing keys it does not name.
Result<DistanceParams> read_distance_params(const toml::Value& value, toml::Source source);

class DistanceNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<DistanceMode> mode_;
};

std::unique_ptr<Node> new_distance_node();

}  // namespace velmor::nodes::construct
