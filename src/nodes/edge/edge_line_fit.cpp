/*
 * Fits a straight line to strip points and gives the edge a direction. A first least-squares line
 * drops the points farther away than the limit, a second is fitted to those left, and residuals,
 * end points and middle are measured from the final line. The summed strengths then decide which
 * way the edge runs, and the ends are swapped to match.
 */
#include "nodes/edge/edge_line_fit.hpp"

#include <cmath>

#include "geometry/circle_fit.hpp"
#include "geometry/fit_measures.hpp"

namespace velmor::nodes::edge_finder {
namespace {

// The remainder of x / 360 taken into [0, 360).
double turn_remainder(double x) {
  double r = std::fmod(x, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

// The signed distance of a point from the line, positive on one side.
double residual(const Line& fit, const StripPoint& p) {
  // The angle is in degrees: at 0 this is the y offset from the line, at 90 the x offset.
  const double t = fit.angle * kRadiansPerDegree;
  return (p.y - fit.on_line.y) * std::cos(t) + (p.x - fit.on_line.x) * std::sin(t);
}

}  // namespace

EdgeOccurrence fit_edge_occurrence(std::span<const StripPoint> points, double box_angle,
                                   double max_distance) {
  EdgeOccurrence out;
  out.box_angle = box_angle;
  if (points.size() == 1) {
    out.points = {points.front()};
    out.position = {points.front().x, points.front().y};
    return out;
  }
  Line fit = fit_line_least_squares(points);
  std::vector<StripPoint> survivors;
  for (const StripPoint& p : points) {
    // A distance that is not a number fails the test.
    if (std::fabs(residual(fit, p)) <= max_distance) survivors.push_back(p);
  }
  // There is one rejection round: if 8 of 10 points are within the limit, the line is refitted to
  // those 8; if 1 or none is, all 10 stay and the first fit stands.
  if (survivors.size() < 2 || survivors.size() == points.size()) {
    out.points.assign(points.begin(), points.end());
  } else {
    out.points = std::move(survivors);
    fit = fit_line_least_squares(std::span<const StripPoint>(out.points));
  }

  std::vector<Point> xy;
  xy.reserve(out.points.size());
  double strength_sum = 0, squares = 0;
  for (const StripPoint& p : out.points) {
    xy.push_back({p.x, p.y});
    strength_sum += p.strength;
    const double r = residual(fit, p);
    out.residuals.push_back(r);
    squares += r * r;
  }
  const SegmentExtent extent = segment_extent_along(fit.on_line, fit.angle, xy);
  const std::size_t m = out.points.size();
  if (m >= 3) out.straightness = std::sqrt(squares / static_cast<double>(m));

  const double oriented = oriented_edge_angle(fit.angle, box_angle, strength_sum);
  const double f = turn_remainder(oriented - fit.angle);
  // f is 0 or 180 up to rounding, so the wide margins also read 359.999 as forward.
  const bool forward = f < 90.0 || f >= 270.0;
  out.start = forward ? extent.start : extent.end;
  out.end = forward ? extent.end : extent.start;
  out.line_angle = fit.angle;
  out.position = {(extent.start.x + extent.end.x) / 2.0, (extent.start.y + extent.end.y) / 2.0};
  return out;
}

double oriented_edge_angle(double line_angle, double box_angle, double strength_sum) {
  const double turn = strength_sum > 0 ? 0.0 : 180.0;
  const double d = turn_remainder(line_angle - (box_angle + turn + 90.0));
  const double oriented = d >= 90.0 && d < 270.0 ? line_angle + 180.0 : line_angle;
  return turn_remainder(oriented + 180.0) - 180.0;
}

}  // namespace velmor::nodes::edge_finder
