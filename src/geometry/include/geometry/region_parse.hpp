// A region as written in a node's settings (one inline shape, or a `shape` list of shapes added
// to or cut out of each other, optionally hung on a fixture) and its reading into a `Region`.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "toml/value.hpp"
#include "value/geometry_region.hpp"

namespace velmor {

struct XY {
  double x = 0;
  double y = 0;
};

struct Size {
  double width = 0;
  double height = 0;
};

// One shape as written; every key optional here, what a kind needs is judged by shape_from_spec.
struct ShapeSpec {
  std::optional<std::string> kind;
  ShapeOp op = ShapeOp::Add;
  std::optional<std::string> mode;
  std::optional<XY> center;
  std::optional<Size> size;
  std::optional<XY> top_left;
  std::optional<XY> bottom_right;
  double angle = 0;
  std::optional<std::vector<XY>> points;
  std::optional<Size> inner_size;
  std::optional<double> radius;
  std::optional<double> thickness;
  std::optional<double> start_angle;
  std::optional<double> sweep;
};

struct RegionSpec {
  std::vector<ShapeSpec> shape;
  std::optional<std::string> relative_to;
  std::optional<std::string> replicate;
  ShapeSpec inline_shape;
};

// The seventeen keys a region table may hold, in the order messages list them.
const std::vector<std::string>& region_keys();

// The shape a spec describes, with its operation.
Result<std::pair<ShapeOp, RegionShape>> shape_from_spec(const ShapeSpec& spec);

// Reads a region setting into a `Region` with the identity pose.
Result<Region> region_parse(const toml::Value& value);

}  // namespace velmor
