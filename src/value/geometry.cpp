/*
 * Maps points through 3 by 3 matrices and builds such matrices from fixtures. A point is treated
 * as the column (x, y, 1), so the transform applied later stands on the left of a product.
 * Composition and inversion both finish by rescaling the matrix, which leaves the mapping as it
 * was because numerators and divisor shrink or grow together. A fixture's pose comes from
 * composing the matrices of its chain, child first.
 */
#include "value/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "value/angle_constants.hpp"

namespace velmor {
namespace {

constexpr double kTiny = 1e-12;

// Divides every entry by m22 unless m22 is within 1e-12 of 0 or of 1.
Transform renormalised(Transform t) {
  const double m22 = t.m[2][2];
  // Dividing by an entry near 0 would blow up the rest, and an entry near 1 needs no change, so
  // both return the matrix untouched.
  if (std::abs(m22) < kTiny || std::abs(m22 - 1) < kTiny) return t;
  for (auto& row : t.m) {
    for (double& entry : row) entry /= m22;
  }
  return t;
}

// The pose matrix of one fixture on its own: a rotation by -angle and the translation (x, y).
Transform own_matrix(const Fixture& f) {
  const double a = f.angle * kRadiansPerDegree;
  const double c = std::cos(a);
  const double s = std::sin(a);
  Transform t;
  // With an angle of 90, c is about 0 and s is 1, so (1, 0) goes to about (x, y - 1): upwards in a
  // picture whose y runs down.
  t.m = {{{c, s, f.x}, {-s, c, f.y}, {0, 0, 1}}};
  return t;
}

}  // namespace

bool transform_is_identity(const Transform& t) {
  return t == Transform::identity();
}

Point transform_apply(const Transform& t, Point p) {
  const auto& m = t.m;
  const double w = m[2][0] * p.x + m[2][1] * p.y + m[2][2];
  if (std::abs(w) < kTiny) {
    const double inf = std::numeric_limits<double>::infinity();
    return {inf, inf};
  }
  return {(m[0][0] * p.x + m[0][1] * p.y + m[0][2]) / w,
          (m[1][0] * p.x + m[1][1] * p.y + m[1][2]) / w};
}

Transform transform_compose(const Transform& first, const Transform& second) {
  Transform product;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += second.m[r][k] * first.m[k][c];
      product.m[r][c] = sum;
    }
  }
  return renormalised(product);
}

std::optional<Transform> transform_inverse(const Transform& t) {
  const auto& m = t.m;
  // Cofactors of the first row, reused for the determinant.
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;

  double largest = 0;
  for (const auto& row : m) {
    for (double entry : row) largest = std::max(largest, std::abs(entry));
  }
  // A determinant sums products of three entries, so the limit grows with the cube: a largest
  // entry of 100 gives 1e6 x 1e-12 = 1e-6.
  const double threshold = std::max(1.0, largest * largest * largest) * kTiny;
  if (!std::isfinite(det) || !(std::abs(det) >= threshold)) return std::nullopt;

  Transform inv;
  // The inverse is the transposed cofactor matrix over the determinant, so the first row's
  // cofactors fill the first column.
  inv.m[0][0] = c00 / det;
  inv.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  inv.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  inv.m[1][0] = c01 / det;
  inv.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  inv.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  inv.m[2][0] = c02 / det;
  inv.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  inv.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return renormalised(inv);
}

double transform_angle(const Transform& t) {
  // Undoes own_matrix(), where m[1][0] is -sin and m[0][0] is cos; hence the minus sign.
  return -std::atan2(t.m[1][0], t.m[0][0]) * kDegreesPerRadian;
}

std::optional<double> transform_scale_at(const Transform& t, Point p) {
  const auto& m = t.m;
  const double w = m[2][0] * p.x + m[2][1] * p.y + m[2][2];
  if (std::abs(w) < kTiny) return std::nullopt;
  const double u = (m[0][0] * p.x + m[0][1] * p.y + m[0][2]) / w;
  const double v = (m[1][0] * p.x + m[1][1] * p.y + m[1][2]) / w;
  // Quotient rule: u is itself a fraction over w, so its slope loses u times the slope of w. A
  // plain scaling by 2 gives an area of 4 and returns 2.
  const double du_dx = (m[0][0] - u * m[2][0]) / w;
  const double du_dy = (m[0][1] - u * m[2][1]) / w;
  const double dv_dx = (m[1][0] - v * m[2][0]) / w;
  const double dv_dy = (m[1][1] - v * m[2][1]) / w;
  const double area = std::abs(du_dx * dv_dy - du_dy * dv_dx);
  if (!std::isfinite(area)) return std::nullopt;
  return std::sqrt(area);
}

Transform fixture_transform(const Fixture& fixture) {
  Transform result = own_matrix(fixture);
  for (const Fixture* parent = fixture.parent.get(); parent; parent = parent->parent.get()) {
    // The parent is applied after the child. A child at (10, 0) under a parent at (5, 5) turned by
    // 90 puts its origin at about (5, -5).
    result = transform_compose(result, own_matrix(*parent));
  }
  return result;
}

bool fixture_ambiguous(const Fixture& fixture) {
  for (const Fixture* f = &fixture; f; f = f->parent.get()) {
    if (f->ambiguous) return true;
  }
  return false;
}

}  // namespace velmor
