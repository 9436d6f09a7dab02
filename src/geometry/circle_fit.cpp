#include "geometry/circle_fit.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace velmor {
namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

double distance(Point a, Point b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

std::optional<Circle> fit_circle_algebraic(std::span<const Point> points) {
  if (points.size() < 3) return std::nullopt;
  const auto n = static_cast<double>(points.size());
  double sum_x = 0.0;
  double sum_y = 0.0;
  for (const Point& p : points) {
    sum_x += p.x;
    sum_y += p.y;
  }
  const double mx = sum_x / n;
  const double my = sum_y / n;

  // Moments about the mean, which keeps the sums small whatever the points' place on the picture.
  double suu = 0.0, svv = 0.0, suv = 0.0;
  double suuu = 0.0, svvv = 0.0, suvv = 0.0, svuu = 0.0;
  for (const Point& p : points) {
    const double u = p.x - mx;
    const double v = p.y - my;
    const double uu = u * u;
    const double vv = v * v;
    suu += uu;
    svv += vv;
    suv += u * v;
    suuu += uu * u;
    svvv += vv * v;
    suvv += u * vv;
    svuu += v * uu;
  }

  const double det = suu * svv - suv * suv;
  // Written so that a NaN determinant is not "below" and goes on to a NaN circle.
  if (std::fabs(det) < 1e-9) return std::nullopt;
  const double a = (suuu + suvv) / 2.0;
  const double b = (svvv + svuu) / 2.0;
  const double uc = (svv * a - suv * b) / det;
  const double vc = (suu * b - suv * a) / det;
  return Circle{{mx + uc, my + vc}, std::sqrt(uc * uc + vc * vc + (suu + svv) / n)};
}

double circle_rms_residual(std::span<const Point> points, Point centre, double radius) {
  if (points.empty()) return std::numeric_limits<double>::infinity();
  double sum = 0.0;
  for (const Point& p : points) {
    const double d = distance(p, centre) - radius;
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(points.size()));
}

std::vector<Point> keep_near_circle(std::span<const Point> points, Point centre, double radius,
                                    double limit) {
  std::vector<Point> kept;
  kept.reserve(points.size());
  for (const Point& p : points) {
    // A NaN difference fails the comparison and is dropped.
    if (std::fabs(distance(p, centre) - radius) <= limit) kept.push_back(p);
  }
  return kept;
}

std::vector<Point> keep_near_line(std::span<const Point> points, Point on_line, double angle,
                                  double limit) {
  const double radians = angle * kRadiansPerDegree;
  const double s = std::sin(radians);
  const double c = std::cos(radians);
  std::vector<Point> kept;
  kept.reserve(points.size());
  for (const Point& p : points) {
    if (std::fabs((p.x - on_line.x) * s + (p.y - on_line.y) * c) <= limit) kept.push_back(p);
  }
  return kept;
}

std::vector<double> point_angles_about(std::span<const Point> points, Point centre) {
  std::vector<double> angles;
  angles.reserve(points.size());
  for (const Point& p : points) {
    double angle = std::fmod(std::atan2(centre.y - p.y, p.x - centre.x) * kDegreesPerRadian, 360.0);
    if (angle < 0.0) angle += 360.0;
    // A tiny negative angle plus 360 rounds to 360 itself, which is the direction 0.
    if (angle >= 360.0) angle = 0.0;
    angles.push_back(angle);
  }
  return angles;
}

}  // namespace velmor
