// The angle node: how far one direction is turned from another, between two lines or at a corner
// given by its vertex and a point on each arm.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "toml/record.hpp"

namespace velmor::nodes::construct {

enum class AngleMode { between_lines, three_points };

struct AngleParams {
  AngleMode mode = AngleMode::between_lines;

  friend bool operator==(const AngleParams&, const AngleParams&) = default;
};

// Reads the node's settings without its input wiring, refusing keys it does not name.
Result<AngleParams> read_angle_params(const toml::Value& value, toml::Source source);

class AngleNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<AngleMode> mode_;
};

std::unique_ptr<Node> new_angle_node();

}  // namespace velmor::nodes::construct
