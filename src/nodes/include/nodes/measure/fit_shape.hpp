// Fitting one line, circle or arc to a region's edge points, robustly: a first least-squares fit
// to every point, then two passes that each fit again to the points within `fit_distance_max` of
// the previous shape. Gives the shape with how well it fits and how much of it is seen, or a
// sentence saying why nothing was fitted and what to change.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "nodes/measure/fit_geometry_params.hpp"
#include "value/geometry.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes::fit_geometry {

// "Circle", "Line" or "Arc".
std::string_view fit_shape_name(FitShape geometry);

// A fitted shape; lengths in pixels, angles in degrees counter-clockwise as the picture is seen.
struct ShapeFit {
  bool circular = false;         // a circle or an arc; else a line
  std::optional<double> radius;  // circular: by build, corrected for the smoothing
  std::optional<double> angle;   // line in [-90, 90]; arc towards its middle in [-180, 180)
  std::optional<Point> from;     // line and arc ends
  std::optional<Point> to;
  std::optional<double> sweep;    // arc, [0, 360)
  std::optional<double> length;   // line
  Point center;                   // circular: the fitted centre; line: between the ends
  double fit_error = 0.0;         // root mean square distance from the shape
  double form_error = 0.0;        // width of the band the points lie in
  double coverage = 0.0;          // 0 to 1
  std::uint64_t point_count = 0;  // points kept by the last pass
};

struct FitRequest {
  FitShape geometry = FitShape::circle;
  CircleBuild build = CircleBuild::best;  // best for a line
  double fit_distance_max = 3.0;          // pixels, above 0
  std::uint32_t smoothing_radius = 0;     // the radius the edge extraction smoothed with
  const Region* region = nullptr;         // the placed region; bounds a circle's radius
};

// The fit, or the refusal with its message.
Result<ShapeFit> fit_shape(const FitRequest& request, std::span<const Point> points);

}  // namespace velmor::nodes::fit_geometry
