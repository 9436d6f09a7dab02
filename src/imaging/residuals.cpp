#include "imaging/residuals.hpp"

#include <cmath>

namespace velmor::imaging {

ResidualSummary rms_and_max_residual(std::span<const Point> residuals) {
  if (residuals.empty()) return {-0.0, 0.0};
  double squares = 0.0;
  double max = 0.0;
  for (const Point& r : residuals) {
    const double length = std::sqrt(r.x * r.x + r.y * r.y);
    squares += length * length;
    if (length > max) max = length;  // false for a length that is not a number
  }
  return {std::sqrt(squares / static_cast<double>(residuals.size())), max};
}

}  // namespace velmor::imaging
