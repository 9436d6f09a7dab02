#include "imaging/lens_fit.hpp"

#include <cmath>

#include "imaging/residuals.hpp"

namespace velmor::imaging {
namespace {

double cost_of(const std::vector<double>& r) {
  double s = 0;
  for (double v : r) s += v * v;
  return s;
}

}  // namespace

std::optional<std::vector<double>> solve_linear_system(std::vector<std::vector<double>> a,
                                                       std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t j = 0; j < n; ++j) {
    std::size_t pivot = j;
    for (std::size_t i = j; i < n; ++i)
      if (std::abs(a[i][j]) >= std::abs(a[pivot][j])) pivot = i;
    if (!(std::abs(a[pivot][j]) >= 1e-300)) return std::nullopt;
    std::swap(a[j], a[pivot]);
    std::swap(b[j], b[pivot]);
    for (std::size_t k = j + 1; k < n; ++k) {
      const double factor = a[k][j] / a[j][j];
      if (factor == 0) continue;
      for (std::size_t c = j; c < n; ++c) a[k][c] -= factor * a[j][c];
      b[k] -= factor * b[j];
    }
  }
  std::vector<double> x(n);
  for (std::size_t j = n; j-- > 0;) {
    double s = b[j];
    for (std::size_t c = j + 1; c < n; ++c) s -= a[j][c] * x[c];
    x[j] = s / a[j][j];
  }
  for (double v : x)
    if (!std::isfinite(v)) return std::nullopt;
  return x;
}

std::vector<double> lens_residuals(const std::vector<PointPair>& normalised,
                                   const std::array<double, 9>& p) {
  std::vector<double> r;
  r.reserve(2 * normalised.size());
  for (const PointPair& pair : normalised) {
    const Point u = pair.source, q = pair.target;
    const double w = p[6] * u.x + p[7] * u.y + 1;
    const double ix = (p[0] * u.x + p[1] * u.y + p[2]) / w;
    const double iy = (p[3] * u.x + p[4] * u.y + p[5]) / w;
    const double f = 1 + p[8] * (ix * ix + iy * iy);
    r.push_back(ix * f - q.x);
    r.push_back(iy * f - q.y);
  }
  return r;
}

std::optional<LensFit> fit_radial_lens(const std::vector<PointPair>& pairs, std::uint32_t width,
                                       std::uint32_t height) {
  if (pairs.size() < 6) return std::nullopt;
  const double cx = width / 2.0, cy = height / 2.0;
  const double d =
      std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height) / 2;
  Point m{0, 0};
  for (const PointPair& p : pairs) {
    m.x += p.target.x;
    m.y += p.target.y;
  }
  m.x /= static_cast<double>(pairs.size());
  m.y /= static_cast<double>(pairs.size());
  double l = 0;
  for (const PointPair& p : pairs) l += std::hypot(p.target.x - m.x, p.target.y - m.y);
  l /= static_cast<double>(pairs.size());
  if (!(l > 0)) return std::nullopt;
  std::vector<PointPair> norm;  // board u to pixel q
  for (const PointPair& p : pairs)
    norm.push_back({Point{(p.target.x - m.x) / l, (p.target.y - m.y) / l},
                    Point{(p.source.x - cx) / d, (p.source.y - cy) / d}});
  const auto start = fit_projective_map(norm);
  if (!start) return std::nullopt;
  std::array<double, 9> p = {start->m[0][0], start->m[0][1], start->m[0][2],
                             start->m[1][0], start->m[1][1], start->m[1][2],
                             start->m[2][0], start->m[2][1], 0.0};
  std::vector<double> r = lens_residuals(norm, p);
  double e = cost_of(r);
  double lambda = 0.001;
  const std::size_t rows = r.size();
  for (int outer = 0; outer < 200; ++outer) {
    std::vector<std::array<double, 9>> jac(rows);
    for (int j = 0; j < 9; ++j) {
      const double step = std::max(std::abs(p[j]), 0.001) * 1e-7;
      std::array<double, 9> moved = p;
      moved[j] += step;
      const std::vector<double> rj = lens_residuals(norm, moved);
      for (std::size_t i = 0; i < rows; ++i) jac[i][j] = (rj[i] - r[i]) / step;
    }
    std::vector<std::vector<double>> a(9, std::vector<double>(9, 0.0));
    std::vector<double> g(9, 0.0);
    for (std::size_t i = 0; i < rows; ++i)
      for (int j = 0; j < 9; ++j) {
        g[j] += jac[i][j] * r[i];
        for (int k = 0; k < 9; ++k) a[j][k] += jac[i][j] * jac[i][k];
      }
    bool accepted = false;
    double s = 0;
    std::array<double, 9> trial{};
    std::vector<double> trial_r;
    while (lambda < 1e12) {
      std::vector<std::vector<double>> damped = a;
      for (int j = 0; j < 9; ++j) damped[j][j] += std::max(a[j][j], 1e-12) * lambda;
      std::vector<double> minus_g(9);
      for (int j = 0; j < 9; ++j) minus_g[j] = -g[j];
      const auto delta = solve_linear_system(damped, minus_g);
      if (!delta) {
        lambda *= 10;
        continue;
      }
      for (int j = 0; j < 9; ++j) trial[j] = p[j] + (*delta)[j];
      trial_r = lens_residuals(norm, trial);
      s = cost_of(trial_r);
      if (s < e) {
        accepted = true;
        break;
      }
      lambda *= 10;
    }
    if (!accepted) break;
    p = trial;
    r = trial_r;
    if (e - s > std::max(s, 1e-30) * 1e-15) {
      lambda = std::max(lambda / 10, 1e-12);
      e = s;
    } else {
      break;
    }
  }
  LensFit fit;
  fit.k1 = p[8];
  Transform to_u;
  to_u.m = {{{1 / l, 0, -m.x / l}, {0, 1 / l, -m.y / l}, {0, 0, 1}}};
  Transform h;
  h.m = {{{p[0], p[1], p[2]}, {p[3], p[4], p[5]}, {p[6], p[7], 1}}};
  Transform to_px;
  to_px.m = {{{d, 0, cx}, {0, d, cy}, {0, 0, 1}}};
  const Transform board_to_px = transform_compose(transform_compose(to_u, h), to_px);
  const auto px_to_board = transform_inverse(board_to_px);
  if (!px_to_board) return std::nullopt;
  const auto scale = transform_scale_at(*px_to_board, Point{cx, cy});
  if (!scale || !(*scale > 0)) return std::nullopt;
  fit.mm_per_px = *scale;
  const std::vector<double> last = lens_residuals(norm, p);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    fit.residuals.push_back(Point{last[2 * i] * d, last[2 * i + 1] * d});
  fit.rms_px = rms_and_max_residual(fit.residuals).rms;
  if (!std::isfinite(fit.k1) || !std::isfinite(fit.rms_px)) return std::nullopt;
  fit.at_corner_px = std::abs(fit.k1) * d;
  return fit;
}

}  // namespace velmor::imaging
