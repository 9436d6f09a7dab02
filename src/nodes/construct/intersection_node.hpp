// The intersection node: where two lines, each a point and a direction, cross, how far from
// parallel they are, and the corner frame the crossing defines.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "toml/record.hpp"

namespace velmor::nodes::construct {

struct IntersectionParams {
  double min_angle = 5.0;  // degrees

  friend bool operator==(const IntersectionParams&, const IntersectionParams&) = default;
};

// Reads the node's settings without its input wiring, refusing keys it does not name.
Result<IntersectionParams> read_intersection_params(const toml::Value& value, toml::Source source);

// The record type of `a_line` and `b_line`: `start_position` and `end_position`, both points.
ValueType line_record_type();

// A line from its own point `start` to the crossing, both carrying `units`.
Value line_record(const Units& units, Point crossing, Point start);

class IntersectionNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<double> min_angle_;
};

std::unique_ptr<Node> new_intersection_node();

}  // namespace velmor::nodes::construct
