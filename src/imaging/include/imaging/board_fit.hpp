// The board calibration: a map from pixels to millimetres on the board's plane from one picture
// of a checkerboard, judged against a limit, and the explanation of a miss.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "imaging/checkerboard.hpp"
#include "imaging/grid_fit.hpp"
#include "imaging/lens_fit.hpp"
#include "value/geometry.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

struct PlaneFit {
  std::vector<Point> residuals;  // millimetres
  Transform matrix;              // pixels to board millimetres
  double mm_per_px = 0;
  double rms_mm = 0;
  double worst_mm = 0;
};

struct BoardFit {
  BoardCorners corners;
  std::vector<Point> residuals;
  Transform matrix;
  double mm_per_px = 0;
  double rms_mm = 0;
  double worst_mm = 0;
  std::optional<LensFit> lens;
  double limit_mm = 0;
};

struct Tilted {};
struct LensCause {
  double at_corner_px = 0;
  double k1 = 0;
};
struct NotFlat {};
using MisfitCause = std::variant<Tilted, LensCause, NotFlat>;

// The refusal when the saved model misses the corners by more than the limit.
struct BoardMisfit {
  double rms_mm = 0;
  double rms_px = 0;
  double worst_mm = 0;
  double limit_mm = 0;
  bool unwarp = false;
  MisfitCause cause;

  // The sentence, an empty line and the paragraph of the cause.
  std::string message() const;
  // The record's debugging form, fields and variant by name.
  std::string debug() const;
};

// The detail of the failure that refuses a board the saved model misses: the misfit whose
// message the failure reads.
struct BoardMisfitDetail : ErrorDetail {
  explicit BoardMisfitDetail(BoardMisfit m) : misfit(m) {}
  BoardMisfit misfit;
};

// A fit, or a refusal: a miss by more than the limit reads the misfit's message and carries it
// as a BoardMisfitDetail; any other refusal is a plain failure.
Result<BoardFit> fit_calibration_from_board(const Frame& picture, std::uint32_t columns,
                                            std::uint32_t rows, double square_mm, bool unwarp,
                                            std::optional<double> max_residual_mm);

// The pairs of a board: (pixel, (column x square, row x square)).
std::vector<PointPair> board_pairs(const BoardCorners& corners, double square_mm);

// Rotation, one scale and a shift; none for fewer than 2 pairs or no spread.
std::optional<PlaneFit> fit_single_scale(const std::vector<PointPair>& pairs);

// The homography, its scale taken at the frame centre.
std::optional<PlaneFit> fit_board_homography(const std::vector<PointPair>& pairs,
                                             std::uint32_t width, std::uint32_t height);

}  // namespace velmor::imaging
