// A plane map followed by one radial lens term about the frame centre, fitted by
// Levenberg-Marquardt to (pixel, board millimetre) pairs, and the small dense solver it steps with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/grid_fit.hpp"
#include "value/geometry.hpp"

namespace velmor::imaging {

// Gaussian elimination with partial pivoting (the later row wins a tie), on copies; none for a
// pivot below 1e-300 in magnitude or a solution that is not finite.
std::optional<std::vector<double>> solve_linear_system(std::vector<std::vector<double>> a,
                                                       std::vector<double> b);

struct LensFit {
  std::vector<Point> residuals;  // pixels
  double k1 = 0;                 // negative is barrel, positive pincushion
  double at_corner_px = 0;       // |k1| x the frame's half-diagonal
  double mm_per_px = 0;
  double rms_px = 0;
};

// Pairs are (pixel, board millimetres); none when the model cannot be fitted.
std::optional<LensFit> fit_radial_lens(const std::vector<PointPair>& pairs, std::uint32_t width,
                                       std::uint32_t height);

// The residuals of normalised pairs (board u, pixel q) under the nine parameters h00 ... h21, k1:
// x then y of each pair.
std::vector<double> lens_residuals(const std::vector<PointPair>& normalised,
                                   const std::array<double, 9>& p);

}  // namespace velmor::imaging
