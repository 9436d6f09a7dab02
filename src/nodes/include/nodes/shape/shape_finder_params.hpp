// The settings of the shape_finder node, what one find of it holds, and the direction of its
// search box.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "base/result.hpp"
#include "nodes/edge_params.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes::shape_finder {

enum class ShapeKind : unsigned char { circle = 0, segment = 1 };

struct Shape {
  ShapeKind kind = ShapeKind::circle;
  std::optional<double> radius;  // pixels
  std::optional<double> length;  // pixels
  double scale_tolerance = 0.15;

  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Fit {
  std::uint32_t count = 1;
  double band = 3.0;  // pixels
  double fit_error_max = 2.0;
  double coverage_min = 0.9;

  friend bool operator==(const Fit&, const Fit&) = default;
};

struct Separation {
  double distance = 10.0;  // pixels

  friend bool operator==(const Separation&, const Separation&) = default;
};

// The node's settings; `region` is kept as written until configure parses it.
struct Params {
  toml::Value region;
  Shape shape;
  imaging::EdgeParams edges;
  Fit fit;
  Separation separation;

  friend bool operator==(const Params&, const Params&) = default;
};

// The settings table read strictly: unknown keys refused, tables and keys left out defaulted.
Result<Params> read_params(const toml::Value& value, toml::Source source);

// One find: the centre and radius of a circle, or the middle, length and direction of a segment.
struct FoundShape {
  ShapeKind kind = ShapeKind::circle;
  double angle = 0.0;  // degrees; a segment's only
  double x = 0.0;
  double y = 0.0;
  double size = 0.0;  // pixels
  double coverage = 0.0;
  double fit_error = 0.0;  // pixels

  friend bool operator==(const FoundShape&, const FoundShape&) = default;
};

// The direction of the region's search box as (sin, cos): that of its first added shape when it
// is a rectangle, turned by the region's pose; none for any other first added shape or none.
std::optional<std::pair<double, double>> unit_direction(const Region& region);

}  // namespace velmor::nodes::shape_finder
