// The fit_geometry node: every edge point inside a drawn region is taken as one feature, a circle,
// arc or line is fitted to them, and the shape is answered with how well it fits and how much of
// it was seen.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "nodes/edge_params.hpp"
#include "nodes/measure/fit_geometry_params.hpp"
#include "nodes/measure/fit_shape.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::nodes::fit_geometry {

// What a successful configure keeps.
struct FitGeometryState {
  Params params;
  Region region;
};

// The checks of configure, in order, from the node's settings (its wiring left out).
Result<FitGeometryState> configure_fit_geometry(const toml::Value& params);

// Where the edge extraction reads polarity from: outward from the middle of the region's first
// added shape for a circle or an arc, across a rectangle's arrow for a line; none otherwise.
imaging::EdgeReference polarity_reference(const Region& placed, FitShape geometry);

// The sixteen answers of a fit, or of a refusal, in port order.
NodeAnswer fit_answers(const Result<ShapeFit>& fit, FitShape geometry, const Image& picture,
                       Region placed);

class FitGeometryNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<FitGeometryState> state_;
};

std::unique_ptr<Node> new_fit_geometry_node();

}  // namespace velmor::nodes::fit_geometry
