/*
 * Fits a map from pixel to robot positions and returns it only when the measured points agree with
 * it closely enough. fit_pixel_to_robot refuses too few points, then points too close to one line,
 * before it solves for an affine or projective map. It then takes each point's residual and the
 * map's scale at the mean pixel, and compares the worst residual with the limit. Refusals come
 * back as an Error with a text for the user.
 */
#include "imaging/robot_fit.hpp"

#include <fmt/format.h>
#include <cmath>

#include "imaging/lens_fit.hpp"
#include "imaging/residuals.hpp"

namespace velmor::imaging {
namespace {

// How far points spread across their main line, relative to along it.
double spread_ratio(const std::vector<Point>& points) {
  // The squared spreads along and across are the eigenvalues of the 2 x 2 scatter matrix, so the
  // line may run at any angle. Points (0,0), (2,0), (0,1), (2,1) give sxx 4, syy 1 and sxy 0,
  // hence a ratio of 0.5. The list must not be empty.
  double mx = 0, my = 0;
  for (const Point& p : points) {
    mx += p.x;
    my += p.y;
  }
  mx /= static_cast<double>(points.size());
  my /= static_cast<double>(points.size());
  double sxx = 0, syy = 0, sxy = 0;
  for (const Point& p : points) {
    sxx += (p.x - mx) * (p.x - mx);
    syy += (p.y - my) * (p.y - my);
    sxy += (p.x - mx) * (p.y - my);
  }
  const double mean = (sxx + syy) / 2;
  const double half = std::sqrt(((sxx - syy) / 2) * ((sxx - syy) / 2) + sxy * sxy);
  const double large = mean + half, small = mean - half;
  // Points all at one place give 0 here, and NaN fails the comparison too; both count as a line.
  // Rounding can take small just below 0, hence the max before the root.
  if (!(large > 0)) return 0;
  return std::sqrt(std::max(small, 0.0) / large);
}

// Least squares by the normal equations, one matrix serving both target coordinates. Pixels are
// taken relative to their mean, which separates the slopes from the offset and keeps the sums
// small.
std::optional<Transform> fit_affine(const std::vector<PointPair>& stops) {
  double mx = 0, my = 0;
  for (const PointPair& s : stops) {
    mx += s.source.x;
    my += s.source.y;
  }
  mx /= static_cast<double>(stops.size());
  my /= static_cast<double>(stops.size());
  std::vector<std::vector<double>> a(3, std::vector<double>(3, 0.0));
  std::vector<double> bx(3, 0.0), by(3, 0.0);
  for (const PointPair& s : stops) {
    const double dx = s.source.x - mx, dy = s.source.y - my;
    const double row[3] = {dx, dy, 1};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) a[i][j] += row[i] * row[j];
      bx[i] += row[i] * s.target.x;
      by[i] += row[i] * s.target.y;
    }
  }
  const auto x = solve_linear_system(a, bx);
  const auto y = solve_linear_system(a, by);
  if (!x || !y) return std::nullopt;
  const double xa = (*x)[0], xb = (*x)[1], x0 = (*x)[2];
  const double ya = (*y)[0], yb = (*y)[1], y0 = (*y)[2];
  // A zero determinant means the map flattens the plane onto a line or a point.
  if (xa * yb == xb * ya) return std::nullopt;
  Transform t;
  // Moves the offset from the mean back to pixel (0, 0): with xa 0.5, xb 0, mx 10 and x0 7 the
  // constant is 2, and pixel 10 still maps to 7.
  t.m = {{{xa, xb, x0 - xa * mx - xb * my}, {ya, yb, y0 - ya * mx - yb * my}, {0, 0, 1}}};
  return t;
}

}  // namespace

Result<FitModel> parse_fit_model(std::string_view text) {
  if (text == "affine") return FitModel::Affine;
  if (text == "projective") return FitModel::Projective;
  return Error(fmt::format(
      "--model is \"affine\" (a camera square to the plane; at least 3 points) or \"projective\" "
      "(the plane seen at an angle; at least 4); got \"{}\"",
      text));
}

Result<RobotFit> fit_pixel_to_robot(const std::vector<PointPair>& stops, FitModel model,
                                    std::optional<double> max_residual_mm) {
  const bool affine = model == FitModel::Affine;
  const std::size_t n = stops.size(), needed = affine ? 3 : 4;
  const char* name = affine ? "affine" : "projective";
  if (n < needed)
    return Error(fmt::format(
        "{} point(s) given, and {} {} map needs at least {}: {}", n, affine ? "an" : "a", name,
        needed,
        affine ? "three places the robot visits, not in a line. Nine, in a 3 x 3 over the field, "
                 "is what makes the residual mean something."
               : "four places, no three in a line."));
  std::vector<Point> pixels, robots;
  for (const PointPair& s : stops) {
    pixels.push_back(s.source);
    robots.push_back(s.target);
  }
  for (const auto& [points, word] : {std::pair{&pixels, "pixel"}, std::pair{&robots, "robot"}}) {
    const double ratio = spread_ratio(*points);
    if (ratio < 0.02)
      return Error(fmt::format(
          "the {} positions lie on a line (they spread {:.2f}% as far across it as along it), so "
          "nothing says how the other direction maps. Move the robot to places that span the "
          "field in both directions: a 3 x 3 over the area the parts arrive in.",
          word, 100 * ratio));
  }
  const auto map = affine ? fit_affine(stops) : fit_projective_map(stops);
  if (!map)
    return Error(fmt::format(
        "the points are degenerate for a {} map: three of them in a line, or two at the same place",
        name));
  RobotFit fit;
  fit.matrix = *map;
  fit.model = model;
  double running_worst = -1;
  for (std::size_t i = 0; i < n; ++i) {
    fit.residuals.push_back(map_residual(*map, stops[i].source, stops[i].target));
    const double len = std::hypot(fit.residuals[i].x, fit.residuals[i].y);
    // Starting from -1 lets a length of 0 count. The last of equal lengths wins: 0.2, 0.5, 0.5
    // gives index 2.
    if (len >= running_worst) {
      running_worst = len;
      fit.worst_index = i;
    }
  }
  const ResidualSummary r = rms_and_max_residual(fit.residuals);
  fit.rms_mm = r.rms;
  // A residual that is not a number leaves the worst one unknown, so that no limit passes it.
  fit.worst_mm = std::isnan(r.rms) ? r.rms : r.max;
  Point mean{0, 0};
  for (const Point& p : pixels) {
    mean.x += p.x;
    mean.y += p.y;
  }
  mean.x /= static_cast<double>(n);
  mean.y /= static_cast<double>(n);
  const auto scale = transform_scale_at(*map, mean);
  if (!scale || !(*scale > 0) || !std::isfinite(*scale))
    return Error("the fitted map collapses the field to a line");
  fit.mm_per_px = *scale;
  // Without a given limit, two pixels' worth is allowed: 0.1 mm at 0.05 mm per pixel.
  fit.limit_mm = max_residual_mm.value_or(2 * fit.mm_per_px);
  // With the fewest points the equations just match the unknowns (6 affine, 8 projective), so tiny
  // residuals prove nothing.
  fit.exact = n == needed;
  if (fit.worst_mm <= fit.limit_mm) return fit;
  std::string text = fmt::format(
      "point {} is {:.3f} mm ({:.1f} px) from where the {} map puts it, over the limit of {:.3f} "
      "mm; RMS over all {} is {:.3f} mm. Check that row: a robot position typed wrong, or a pixel "
      "found on the wrong feature.",
      fit.worst_index + 1, fit.worst_mm, fit.worst_mm / fit.mm_per_px, name, fit.limit_mm, n,
      fit.rms_mm);
  // A projective map can pass through four points exactly, so only a fifth makes its fit evidence
  // of a tilted view.
  if (affine && n > 4) {
    if (const auto projective = fit_projective_map(stops)) {
      double largest = 0;
      for (const PointPair& s : stops) {
        const Point d = map_residual(*projective, s.source, s.target);
        largest = std::max(largest, std::hypot(d.x, d.y));
      }
      if (largest <= fit.limit_mm)
        text += fmt::format(
            "\n\nA projective map puts every point within {:.3f} mm, so the camera sees the plane "
            "at an angle: --model projective.",
            largest);
    }
  }
  return Error(std::move(text));
}

}  // namespace velmor::imaging
