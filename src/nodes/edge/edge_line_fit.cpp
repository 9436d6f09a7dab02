#include "nodes/edge/edge_line_fit.hpp"

#include <cmath>

#include "geometry/fit_measures.hpp"

namespace velmor::nodes::edge_finder {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

// The remainder of x / 360 taken into [0, 360).
double turn_remainder(double x) {
  double r = std::fmod(x, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

struct LineFit {
  Point centroid;
  double angle = 0;  // degrees
};

// The total least squares line through the points.
LineFit fit_line(std::span<const StripPoint> points) {
  double sx = 0, sy = 0;
  for (const StripPoint& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const auto n = static_cast<double>(points.size());
  const Point c{sx / n, sy / n};
  double sxx = 0, sxy = 0, syy = 0;
  for (const StripPoint& p : points) {
    const double dx = p.x - c.x, dy = p.y - c.y;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  return {c, -0.5 * std::atan2(2.0 * sxy, sxx - syy) * kDegreesPerRadian};
}

// The signed distance of a point from the line, positive on one side.
double residual(const LineFit& fit, const StripPoint& p) {
  const double t = fit.angle * kRadiansPerDegree;
  return (p.y - fit.centroid.y) * std::cos(t) + (p.x - fit.centroid.x) * std::sin(t);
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
  LineFit fit = fit_line(points);
  std::vector<StripPoint> survivors;
  for (const StripPoint& p : points) {
    // A distance that is not a number fails the test.
    if (std::fabs(residual(fit, p)) <= max_distance) survivors.push_back(p);
  }
  if (survivors.size() < 2 || survivors.size() == points.size()) {
    out.points.assign(points.begin(), points.end());
  } else {
    out.points = std::move(survivors);
    fit = fit_line(out.points);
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
  const SegmentExtent extent = segment_extent_along(fit.centroid, fit.angle, xy);
  const std::size_t m = out.points.size();
  if (m >= 3) out.straightness = std::sqrt(squares / static_cast<double>(m));

  const double oriented = oriented_edge_angle(fit.angle, box_angle, strength_sum);
  const double f = turn_remainder(oriented - fit.angle);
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
