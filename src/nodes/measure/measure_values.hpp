// What the measuring and finding nodes share around their measurement: the fixture input a region
// setting adds, the region placed for one frame, and numbers and points in the picture's units.
#pragma once

#include "graph/node_inputs.hpp"
#include "graph/node_ports.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"
#include "value/units.hpp"
#include "value/value.hpp"

namespace velmor::nodes {

// The input `region.relative_to` a region hanging off a fixture adds; wired from the region's
// own setting.
PortDecl region_fixture_port();

// The configured region posed on the fixture at `region.relative_to` when that input holds one;
// otherwise the region unchanged.
Region region_for_frame(const Region& configured, const NodeInputs& inputs);

// A length in pixels: times the millimetres per pixel and marked calibrated on a calibrated
// picture, else pixels.
Value length_value(double px, const Image& picture);
// A point in the picture's pixels carrying the picture's units.
Value point_value(Point p, const Image& picture);
// A number of the given dimension, never calibrated.
Value plain_number(double value, Dimension dimension = {});

}  // namespace velmor::nodes
