// The dot-grid form of `velmor calibrate`: the scale from the typical distance between
// neighbouring dots of a grid of circular dots (any rotation, dots missing), and with `--unwarp`
// the perspective map fitted to the dots put in rows and columns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "cli/calibrate/calibration_report.hpp"
#include "nodes/shape/shape_search.hpp"
#include "package/calibration.hpp"
#include "value/geometry.hpp"

namespace velmor::cli {

struct DotGridRequest {
  std::string picture;
  double spacing_mm = 0;
  double dot_diameter_px = 0;
  double smoothness = 50;
  double detail = 50;
  std::optional<std::string> note;
  bool unwarp = false;
};

struct DotGridAnswer {
  Calibration calibration;
  TargetReading reading;
};

// The fewest dots a scale is measured from.
inline constexpr std::size_t kFewestDots = 9;

// The circle search for dots of roughly `diameter` pixels on edges smoothed at `smoothness`.
nodes::ShapeSearchSettings dot_search_settings(double diameter, double smoothness);

// Each dot's distance to its nearest other dot, in the dots' order (0 for two at one place).
std::vector<double> nearest_neighbour_distances(const std::vector<Point>& dots);

// The element at index n / 2 of the sorted distances: the upper middle one for an even count.
double median_spacing(std::vector<double> distances);

// At most two long lengths through the dot nearest the dots' middle: along the grid line towards
// its nearest neighbour, and across it. Each runs between the outermost dots within s / 4 of the
// line and is kept only when it spans at least 3 spacings.
std::vector<LengthCheck> dot_grid_checks(const std::vector<Point>& dots, double spacing_px,
                                         double spacing_mm);

// Checks the spacing and the diameter, opens the picture and measures the grid in it; writes and
// prints nothing.
Result<DotGridAnswer> calibrate_dot_grid(const DotGridRequest& request);

// The measurement of a picture already open, for a request whose spacing and diameter passed.
Result<DotGridAnswer> measure_dot_grid(const Image& picture, const DotGridRequest& request);

}  // namespace velmor::cli
