// The polar_unwrap node: a ring of the picture unrolled into a straight strip.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "imaging/polar_unwrap.hpp"

namespace velmor::nodes {

struct PolarUnwrapParams {
  toml::Value region;
  imaging::StripDirection direction = imaging::StripDirection::clockwise;
  imaging::OuterEdge outer_edge = imaging::OuterEdge::top;
  std::int64_t width = 0;

  friend bool operator==(const PolarUnwrapParams&, const PolarUnwrapParams&) = default;
};

// Reads the node's `params` without its input wiring; a refusal carries its key path and the
// context "parsing polar_unwrap params".
Result<PolarUnwrapParams> read_polar_unwrap_params(const toml::Value& params);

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
