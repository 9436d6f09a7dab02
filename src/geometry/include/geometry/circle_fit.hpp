// Fitting a circle to points and measuring points against a fitted circle or line: the steps the
// fitting and shape-finding nodes share. Points are in picture pixels, y growing downwards.
#pragma once

#include <cmath>
#include <concepts>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "value/geometry.hpp"

namespace velmor {

struct Circle {
  Point centre;
  double radius = 0.0;

  friend bool operator==(const Circle&, const Circle&) = default;
};

// The least-squares algebraic circle through the points (the linear fit of
// x² + y² + D x + E y + F = 0, solved about the points' mean). None for fewer than 3 points or
// when the points lie on one straight line (a determinant below 1e-9 in magnitude); a determinant
// that is not a number does not count as below and gives a circle of not-a-number values.
std::optional<Circle> fit_circle_algebraic(std::span<const Point> points);

// The root mean square of each point's distance to the centre minus the radius; +infinity for no
// points.
double circle_rms_residual(std::span<const Point> points, Point centre, double radius);

// The points, in their order, whose distance to the centre differs from the radius by at most
// `limit`; a point whose difference is not a number is dropped.
std::vector<Point> keep_near_circle(std::span<const Point> points, Point centre, double radius,
                                    double limit);

// A straight line: through a point, at an angle in degrees counter-clockwise as seen on the
// picture, in [-90, 90].
struct Line {
  Point on_line;
  double angle = 0.0;

  friend bool operator==(const Line&, const Line&) = default;
};

// A record with an `x` and a `y` in picture pixels: a Point, or a richer record a node keeps for
// each of its points.
template <typename P>
concept PlanePoint = requires(const P& p) {
  { p.x } -> std::convertible_to<double>;
  { p.y } -> std::convertible_to<double>;
};

// The total least-squares line through the points: through their mean, along the major axis of
// their spread. The points must not be empty. Read in place, so a node fits its own records
// without copying their coordinates out.
template <PlanePoint P>
Line fit_line_least_squares(std::span<const P> points) {
  double sx = 0, sy = 0;
  for (const P& p : points) {
    sx += p.x;
    sy += p.y;
  }
  const auto n = static_cast<double>(points.size());
  const Point mean{sx / n, sy / n};
  double sxx = 0, syy = 0, sxy = 0;
  for (const P& p : points) {
    const double dx = p.x - mean.x, dy = p.y - mean.y;
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  return {mean, -0.5 * std::atan2(2 * sxy, sxx - syy) * (180.0 / std::numbers::pi)};
}

// The same over plain points (a vector of them converts).
Line fit_line_least_squares(std::span<const Point> points);

// The points, in their order, that lie at most `limit` from the line through `on_line` running at
// `angle` degrees counter-clockwise as seen on the picture.
std::vector<Point> keep_near_line(std::span<const Point> points, Point on_line, double angle,
                                  double limit);

// Each point's direction from the centre in degrees, counter-clockwise from the picture's x axis as
// seen on the picture, in [0, 360); not a number for a point that is not one.
std::vector<double> point_angles_about(std::span<const Point> points, Point centre);

}  // namespace velmor
