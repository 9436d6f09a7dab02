/*
 * Fits a map from picture pixels to board millimetres using the corners found on a board of
 * squares, and accepts or refuses it by its RMS residual. The corners are paired with their places
 * on the board, and the same pairs feed a single-scale fit, a homography and a radial lens fit.
 * The caller's unwarp flag picks which of the first two is judged. On a refusal the other fits
 * help to name the likely cause, and the misfit travels with the error both as text and as data.
 */
#include "imaging/board_fit.hpp"

#include <fmt/format.h>
#include <cmath>

#include "base/number_text.hpp"
#include "imaging/residuals.hpp"

namespace velmor::imaging {
namespace {

// The matrix must be set before this call. Targets are in millimetres, so the residuals are too.
void fill_residuals(PlaneFit& fit, const std::vector<PointPair>& pairs) {
  for (const PointPair& p : pairs)
    fit.residuals.push_back(map_residual(fit.matrix, p.source, p.target));
  const ResidualSummary r = rms_and_max_residual(fit.residuals);
  fit.rms_mm = r.rms;
  // A residual that is not a number leaves the worst one unknown rather than passed over.
  fit.worst_mm = std::isnan(r.rms) ? r.rms : r.max;
}

}  // namespace

// points and grid run in parallel: with 25 mm squares, a corner at grid place (3, 2) is paired
// with (75, 50).
std::vector<PointPair> board_pairs(const BoardCorners& corners, double square_mm) {
  std::vector<PointPair> pairs;
  for (std::size_t i = 0; i < corners.points.size(); ++i)
    pairs.push_back({corners.points[i],
                     Point{corners.grid[i].first * square_mm, corners.grid[i].second * square_mm}});
  return pairs;
}

// Least squares in closed form for a turn, one scale and a shift: u = a x - b y + c, v = b x + a y
// + d. Centring both sides on their means leaves only a and b to solve. For (0, 0) to (0, 0) and
// (10, 0) to (0, 5), s is 50, sa 0 and sb 25, so b is 0.5: a quarter turn at 0.5 mm per pixel.
std::optional<PlaneFit> fit_single_scale(const std::vector<PointPair>& pairs) {
  if (pairs.size() < 2) return std::nullopt;
  const double n = static_cast<double>(pairs.size());
  double xm = 0, ym = 0, um = 0, vm = 0;
  for (const PointPair& p : pairs) {
    xm += p.source.x;
    ym += p.source.y;
    um += p.target.x;
    vm += p.target.y;
  }
  xm /= n;
  ym /= n;
  um /= n;
  vm /= n;
  double s = 0, sa = 0, sb = 0;
  for (const PointPair& p : pairs) {
    const double r = p.source.x - xm, t = p.source.y - ym;
    const double u = p.target.x - um, v = p.target.y - vm;
    s += r * r + t * t;
    sa += r * u + t * v;
    sb += r * v - t * u;
  }
  // Written as a negation so that NaN is refused along with sources that coincide.
  if (!(s > 0)) return std::nullopt;
  const double a = sa / s, b = sb / s;
  const double scale = std::sqrt(a * a + b * b);
  if (!(a * a + b * b > 0) || !std::isfinite(scale)) return std::nullopt;
  PlaneFit fit;
  // The last column is chosen so that the mean of the sources lands on the mean of the targets.
  fit.matrix.m = {{{a, -b, um - a * xm + b * ym}, {b, a, vm - b * xm - a * ym}, {0, 0, 1}}};
  fit.mm_per_px = scale;
  fill_residuals(fit, pairs);
  return fit;
}

std::optional<PlaneFit> fit_board_homography(const std::vector<PointPair>& pairs,
                                             std::uint32_t width, std::uint32_t height) {
  const auto h = fit_projective_map(pairs);
  if (!h) return std::nullopt;
  // A homography's scale changes across the picture, so the one at its centre stands for the
  // whole.
  const auto scale = transform_scale_at(*h, Point{width / 2.0, height / 2.0});
  // The scale later serves as the default limit and as a divisor, so it has to be positive and
  // finite.
  if (!scale || !(*scale > 0) || !std::isfinite(*scale)) return std::nullopt;
  PlaneFit fit;
  fit.matrix = *h;
  fit.mm_per_px = *scale;
  fill_residuals(fit, pairs);
  return fit;
}

// Gives the figures first, then a paragraph of advice chosen by the cause held; NotFlat takes the
// last branch.
std::string BoardMisfit::message() const {
  std::string text = fmt::format(
      "this board does not fit the model being saved: its corners are {:.3f} mm ({:.2f} px) RMS "
      "from where a {} puts them, worst {:.3f} mm, over the limit of {:.3f} mm.",
      rms_mm, rms_px, unwarp ? "homography" : "single scale", worst_mm, limit_mm);
  text += "\n\n";
  if (std::holds_alternative<Tilted>(cause)) {
    text +=
        "A homography explains it, so the board is seen at an angle: --unwarp measures the "
        "perspective and straightens it with image_correct.";
  } else if (const auto* lens = std::get_if<LensCause>(&cause)) {
    text += fmt::format(
        "The lens explains it: it bends the frame by {:.1f} px at its corners (radial k1 = {:.4f}, "
        "{}). Velmor cannot correct lens distortion yet: an image's map back to the sensor cannot "
        "carry a bend. Until then, keep the parts measured near the middle of the frame, or "
        "accept this residual explicitly with --max-residual {:.3f}.",
        lens->at_corner_px, lens->k1, lens->k1 < 0 ? "barrel" : "pincushion",
        std::max(rms_mm, limit_mm) * 1.001);
  } else {
    text +=
        "No model of a flat board explains these corners, so one or more of them is not where "
        "the board's corner is: a reflection, a crease, or a board that is not flat.";
  }
  return text;
}

// The same misfit on one line with its fields named; doubled braces are how fmt prints a literal
// one.
std::string BoardMisfit::debug() const {
  std::string cause_text;
  if (std::holds_alternative<Tilted>(cause))
    cause_text = "Tilted";
  else if (const auto* lens = std::get_if<LensCause>(&cause))
    cause_text = fmt::format("Lens {{ at_corner_px: {}, k1: {} }}",
                             decimal_text(lens->at_corner_px), decimal_text(lens->k1));
  else
    cause_text = "NotFlat";
  return fmt::format(
      "BoardMisfit {{ rms_mm: {}, rms_px: {}, worst_mm: {}, limit_mm: {}, unwarp: {}, cause: {} }}",
      decimal_text(rms_mm), decimal_text(rms_px), decimal_text(worst_mm), decimal_text(limit_mm),
      unwarp ? "true" : "false", cause_text);
}

Result<BoardFit> fit_calibration_from_board(const Frame& picture, std::uint32_t columns,
                                            std::uint32_t rows, double square_mm, bool unwarp,
                                            std::optional<double> max_residual_mm) {
  if (!std::isfinite(square_mm) || !(square_mm > 0))
    return Error(fmt::format(
        "--square is the side of one square in millimetres, off the board's own drawing; got {}",
        number_text(square_mm)));
  auto corners = find_board_corners(picture, columns, rows);
  if (!corners.ok()) return std::move(corners).error();
  const std::vector<PointPair> pairs = board_pairs(corners.value(), square_mm);
  const auto single = fit_single_scale(pairs);
  const auto homography = fit_board_homography(pairs, picture.width(), picture.height());
  // Lens fit from (pixel, board) pairs: sources are pixels, targets board millimetres.
  const auto lens = fit_radial_lens(pairs, picture.width(), picture.height());
  // Only the chosen model has to exist; the other fits may be empty without stopping the
  // calibration.
  const auto& model = unwarp ? homography : single;
  if (!model)
    return Error(
        "the corners found are degenerate for a fit: collinear, or with too few independent "
        "directions among them");
  // The default allows one pixel of RMS error: at 0.2 mm per pixel the limit is 0.2 mm.
  const double limit = max_residual_mm.value_or(model->mm_per_px);
  // An RMS that is NaN fails this comparison and so ends in the refusal below.
  if (model->rms_mm <= limit) {
    BoardFit fit;
    fit.corners = std::move(corners).value();
    fit.residuals = model->residuals;
    fit.matrix = model->matrix;
    fit.mm_per_px = model->mm_per_px;
    fit.rms_mm = model->rms_mm;
    fit.worst_mm = model->worst_mm;
    fit.lens = lens;
    fit.limit_mm = limit;
    return fit;
  }
  MisfitCause cause = NotFlat{};
  // Tilt is offered only when the single scale was judged, since with unwarp the homography itself
  // has just failed, and it comes before the lens if both would fit. The lens residual is in
  // pixels, so it is turned into millimetres first: 0.5 px at 0.2 mm per pixel is 0.1 mm.
  if (!unwarp && homography && homography->rms_mm <= limit)
    cause = Tilted{};
  else if (lens && lens->rms_px * model->mm_per_px <= limit)
    cause = LensCause{lens->at_corner_px, lens->k1};
  BoardMisfit misfit{
      model->rms_mm, model->rms_mm / model->mm_per_px, model->worst_mm, limit, unwarp, cause};
  Error refusal(misfit.message());
  return std::move(refusal).detail(BoardMisfitDetail(misfit));
}

}  // namespace velmor::imaging
