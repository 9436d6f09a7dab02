#include "geometry/circle_fit.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "value/angle_constants.hpp"

namespace velmor {
namespace {

// Two points at a time: the sums run in two lanes (even and odd points), added at the end in a
// fixed order, so every run gives the same bits. The square roots are the correctly rounded ones
// of the scalar code, lane by lane.
using Lanes = double __attribute__((vector_size(16)));

Lanes xs(const Point* p) {
  return Lanes{p[0].x, p[1].x};
}
Lanes ys(const Point* p) {
  return Lanes{p[0].y, p[1].y};
}
Lanes splat(double v) {
  return Lanes{v, v};
}
double lane_sum(Lanes v) {
  return v[0] + v[1];
}
Lanes lane_sqrt(Lanes v) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(v);
#else
  return Lanes{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

double distance(Point a, Point b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The distances of points i and i + 1 to the centre.
Lanes distances(const Point* p, Point centre) {
  const Lanes dx = xs(p) - splat(centre.x);
  const Lanes dy = ys(p) - splat(centre.y);
  return lane_sqrt(dx * dx + dy * dy);
}

// Which squared distances from a centre certainly keep |distance - radius| <= limit, and which
// certainly do not, without the square root. The bounds stand a millionth inside and outside
// the squares of radius - limit and radius + limit, far wider than the rounding of the square
// root and the subtraction, so a squared distance beyond them gets the answer the rounded
// arithmetic gives; one between them, or any when the radius and limit give no usable bounds,
// takes the square root.
struct RimBand {
  bool usable = false;
  bool has_inner = false;  // radius - limit > 0: points too near the centre are dropped too
  double keep_above = 0.0, keep_below = 0.0;  // strictly between: kept
  double drop_below = 0.0, drop_above = 0.0;  // below the first or above the second: dropped

  static RimBand of(double radius, double limit) {
    constexpr double kMargin = 1e-6;
    RimBand band;
    const double outer = radius + limit;
    const double inner = radius - limit;
    // Squares that neither overflow nor lose precision, and an inner bound that is either absent
    // or not tiny beside the outer one (the rounding there scales with the outer bound).
    if (!(radius >= 0.0 && limit >= 0.0 && outer >= 1e-150 && outer <= 1e150)) return band;
    if (inner > 0.0 && inner < 1e-3 * outer) return band;
    band.usable = true;
    band.has_inner = inner > 0.0;
    const double outer_sq = outer * outer;
    band.keep_below = outer_sq * (1.0 - kMargin);
    band.drop_above = outer_sq * (1.0 + kMargin);
    if (band.has_inner) {
      const double inner_sq = inner * inner;
      band.keep_above = inner_sq * (1.0 + kMargin);
      band.drop_below = inner_sq * (1.0 - kMargin);
    }
    return band;
  }

  // Not a number is neither.
  bool clearly_inside(double squared) const {
    return usable && squared < keep_below && (!has_inner || squared > keep_above);
  }
  bool clearly_outside(double squared) const {
    return usable && (squared > drop_above || (has_inner && squared < drop_below));
  }
};

}  // namespace

std::optional<Circle> fit_circle_algebraic(std::span<const Point> points) {
  if (points.size() < 3) return std::nullopt;
  const std::size_t n_points = points.size();
  const std::size_t paired = n_points & ~std::size_t{1};
  const Point* p = points.data();
  const auto n = static_cast<double>(n_points);

  Lanes lx = splat(0.0), ly = splat(0.0);
  for (std::size_t i = 0; i < paired; i += 2) {
    lx += xs(p + i);
    ly += ys(p + i);
  }
  double sum_x = lane_sum(lx);
  double sum_y = lane_sum(ly);
  if (paired < n_points) {
    sum_x += p[paired].x;
    sum_y += p[paired].y;
  }
  const double mx = sum_x / n;
  const double my = sum_y / n;

  // Moments about the mean, which keeps the sums small whatever the points' place on the picture.
  Lanes luu = splat(0.0), lvv = splat(0.0), luv = splat(0.0);
  Lanes luuu = splat(0.0), lvvv = splat(0.0), luvv = splat(0.0), lvuu = splat(0.0);
  for (std::size_t i = 0; i < paired; i += 2) {
    const Lanes u = xs(p + i) - splat(mx);
    const Lanes v = ys(p + i) - splat(my);
    const Lanes uu = u * u;
    const Lanes vv = v * v;
    luu += uu;
    lvv += vv;
    luv += u * v;
    luuu += uu * u;
    lvvv += vv * v;
    luvv += u * vv;
    lvuu += v * uu;
  }
  double suu = lane_sum(luu), svv = lane_sum(lvv), suv = lane_sum(luv);
  double suuu = lane_sum(luuu), svvv = lane_sum(lvvv), suvv = lane_sum(luvv), svuu = lane_sum(lvuu);
  if (paired < n_points) {
    const double u = p[paired].x - mx;
    const double v = p[paired].y - my;
    suu += u * u;
    svv += v * v;
    suv += u * v;
    suuu += u * u * u;
    svvv += v * v * v;
    suvv += u * v * v;
    svuu += v * u * u;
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
  const std::size_t paired = points.size() & ~std::size_t{1};
  const Point* p = points.data();
  Lanes sum = splat(0.0);
  for (std::size_t i = 0; i < paired; i += 2) {
    const Lanes d = distances(p + i, centre) - splat(radius);
    sum += d * d;
  }
  double total = lane_sum(sum);
  if (paired < points.size()) {
    const double d = distance(p[paired], centre) - radius;
    total += d * d;
  }
  return std::sqrt(total / static_cast<double>(points.size()));
}

std::vector<Point> keep_near_circle(std::span<const Point> points, Point centre, double radius,
                                    double limit) {
  // Room for every point, filled through a pointer of its own (a vector's end would be read back
  // from memory after every store) that moves on past each point kept.
  std::vector<Point> kept(points.size());
  Point* out = kept.data();
  const RimBand band = RimBand::of(radius, limit);
  for (const Point& p : points) {
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    const double squared = dx * dx + dy * dy;
    bool keep;
    if (band.clearly_inside(squared)) {
      keep = true;
    } else if (band.clearly_outside(squared)) {
      keep = false;
    } else {
      // A NaN difference fails the comparison and is dropped.
      keep = std::fabs(std::sqrt(squared) - radius) <= limit;
    }
    *out = p;
    out += static_cast<std::ptrdiff_t>(keep);
  }
  kept.resize(static_cast<std::size_t>(out - kept.data()));
  return kept;
}

std::vector<Point> keep_near_line(std::span<const Point> points, Point on_line, double angle,
                                  double limit) {
  const double radians = angle * kRadiansPerDegree;
  const double s = std::sin(radians);
  const double c = std::cos(radians);
  // Filled as keep_near_circle fills its answer.
  std::vector<Point> kept(points.size());
  Point* out = kept.data();
  for (const Point& p : points) {
    *out = p;
    out += static_cast<std::ptrdiff_t>(std::fabs((p.x - on_line.x) * s + (p.y - on_line.y) * c) <=
                                       limit);
  }
  kept.resize(static_cast<std::size_t>(out - kept.data()));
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

Line fit_line_least_squares(std::span<const Point> points) {
  return fit_line_least_squares<Point>(points);
}

}  // namespace velmor
