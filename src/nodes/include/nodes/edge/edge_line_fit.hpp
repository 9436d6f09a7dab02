// One edge occurrence from the strip points grouped into it: a straight line fitted through them
// with the far-off points thrown out, its ends, its middle, its straightness, and the angle that
// keeps the bright side on the right.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "value/geometry.hpp"

namespace velmor::nodes::edge_finder {

// The radians in one degree: the edge finder's angles are in degrees.
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// One transition of one strip, placed in the picture.
struct StripPoint {
  double x = 0;
  double y = 0;
  std::size_t strip = 0;  // 0 for the strip at the most negative offset across the box
  double along = 0;       // signed distance from the box centre along the arrow, pixels
  double strength = 0;    // signed slope, positive when the brightness rises along the arrow
  double contrast = 0;    // signed step across the transition
};

struct EdgeOccurrence {
  std::optional<double> line_angle;  // degrees, -90 to 90; none for a single point
  std::optional<Point> start;        // both ends exist exactly when the line does
  std::optional<Point> end;
  std::optional<double> straightness;  // RMS of the residuals, from three points on
  std::vector<StripPoint> points;      // the points the result rests on, in group order
  std::vector<double> residuals;       // one per point; empty without a line
  double box_angle = 0;
  Point position;
};

// Fits a non-empty group of strip points; `max_distance` is how far from the first line a point
// may lie and still be used.
EdgeOccurrence fit_edge_occurrence(std::span<const StripPoint> points, double box_angle,
                                   double max_distance);

// The direction of the line at `line_angle` in which the bright side lies on the right, from the
// box angle and the sum of the points' strengths; degrees in [-180, 180).
double oriented_edge_angle(double line_angle, double box_angle, double strength_sum);

}  // namespace velmor::nodes::edge_finder
