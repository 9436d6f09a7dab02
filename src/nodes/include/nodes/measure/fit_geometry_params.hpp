// The settings of the fit_geometry node: the region round the feature, the shape to fit, which
// circle to report, how edge points are found and how far a point may lie from the fitted shape.
// The reader settles shape, types and defaults only; the node checks the ranges.
#pragma once

#include "base/result.hpp"
#include "nodes/edge_params.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::fit_geometry {

enum class FitShape : unsigned char { circle = 0, line = 1, arc = 2 };
// The best-fitting circle, the largest inside the points or the smallest outside them.
enum class CircleBuild : unsigned char { best = 0, inner = 1, outer = 2 };

struct Params {
  toml::Value region;  // as written, a date-time as its text
  FitShape geometry = FitShape::circle;
  CircleBuild build = CircleBuild::best;
  imaging::EdgeParams edges;
  double fit_distance_max = 3.0;  // pixels

  static Result<Params> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Params&, const Params&) = default;
};

// The enumerations, each as a name or a one-entry table.
Result<FitShape> read_fit_shape(const toml::Value& value, toml::Source source);
Result<CircleBuild> read_circle_build(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes::fit_geometry
