// The residual summary the calibration fits report: how far, on the root-mean-square and at
// worst, the fitted positions miss the measured ones.
#pragma once

#include <span>

#include "value/geometry.hpp"

namespace velmor::imaging {

struct ResidualSummary {
  double rms = 0.0;
  double max = 0.0;
};

// Each residual is a difference (dx, dy) between a fitted and a measured position, its length
// sqrt(dx^2 + dy^2). rms is the square root of the mean squared length, summed in list order;
// max is the largest length, lengths that are not a number passed over. No residuals give
// rms -0.0 and max 0.0.
ResidualSummary rms_and_max_residual(std::span<const Point> residuals);

}  // namespace velmor::imaging
