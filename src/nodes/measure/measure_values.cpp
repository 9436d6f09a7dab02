/*
 * Places a measuring region for the current frame and wraps plain numbers and points as graph
 * values. region_fixture_port declares the input that region_for_frame later reads, so both must
 * use the same port name.
 */
#include "nodes/measure/measure_values.hpp"

#include <utility>
#include <variant>

#include "geometry/region_geometry.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {

PortDecl region_fixture_port() {
  PortDecl port = input_port("region.relative_to", ValueType::of(ValueTypeKind::Fixture));
  port.region_param = "region";
  return port;
}

Region region_for_frame(const Region& configured, const NodeInputs& inputs) {
  // A region without this setting returns before the input is looked up, so it needs no fixture
  // port.
  if (!configured.relative_to) return configured;
  const Value fixture = input_value(inputs, "region.relative_to");
  if (const auto* f = std::get_if<Fixture>(&fixture.variant())) {
    return region_place(configured, *f);
  }
  return configured;
}

Value length_value(double px, const Image& picture) {
  // 200 px at 0.05 mm per pixel gives 10 with the calibrated flag set; without a scale the value
  // stays 200 and the flag is false.
  if (picture.mm_per_px) {
    return Value(Scalar{px * *picture.mm_per_px, Dimension{.length = 1}, true});
  }
  return Value(Scalar{px, Dimension{.length = 1}, false});
}

Value point_value(Point p, const Image& picture) {
  return Value(PointValue{p, image_view(picture)});
}

Value plain_number(double value, Dimension dimension) {
  return Value(Scalar{value, dimension, false});
}

}  // namespace velmor::nodes
