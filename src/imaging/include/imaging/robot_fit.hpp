// The map from picture pixels to the robot's millimetres on the work plane, fitted from the
// places the robot visited.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "imaging/grid_fit.hpp"
#include "value/geometry.hpp"

namespace velmor::imaging {

enum class FitModel { Affine, Projective };

// Exactly "affine" or "projective".
Result<FitModel> parse_fit_model(std::string_view text);

struct RobotFit {
  std::vector<Point> residuals;  // millimetres, in table order
  Transform matrix;              // pixels to robot millimetres
  double rms_mm = 0;
  double worst_mm = 0;
  std::size_t worst_index = 0;  // of equal largest, the last
  double mm_per_px = 0;
  double limit_mm = 0;
  FitModel model = FitModel::Affine;
  bool exact = false;  // as many stops as the model needs: the residual says nothing
};

// Stops are (pixel, robot millimetres).
Result<RobotFit> fit_pixel_to_robot(const std::vector<PointPair>& stops, FitModel model,
                                    std::optional<double> max_residual_mm);

}  // namespace velmor::imaging
