// A point through a 3x3 picture transform, as the pixel kernels map pixel centres.
#pragma once

#include <cmath>
#include <optional>

#include "value/geometry.hpp"

namespace velmor::imaging {

// The point mapped by the matrix; none at infinity (a weight |w| below 1e-12).
inline std::optional<Point> map_through(const Transform& t, double x, double y) {
  const auto& m = t.m;
  const double w = m[2][0] * x + m[2][1] * y + m[2][2];
  if (std::abs(w) < 1e-12) return std::nullopt;
  return Point{(m[0][0] * x + m[0][1] * y + m[0][2]) / w,
               (m[1][0] * x + m[1][1] * y + m[1][2]) / w};
}

}  // namespace velmor::imaging
