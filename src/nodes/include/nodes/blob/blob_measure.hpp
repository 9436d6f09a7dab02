// What every blob measurement rests on: the sums and bounds the pixel pass collects per blob, the
// moments of the second pass, and the rules that turn a value measured in the segmented picture's
// pixels into the units the node reports (millimetres on a calibrated picture, the sensor
// picture's pixels for a class map with a transform).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "nodes/blob/blob_feature.hpp"
#include "nodes/blob/blob_segment.hpp"
#include "value/value.hpp"

namespace velmor::nodes::blob_analysis {

// Second-pass moments of a kept blob: intercept counts for 0, 45, 90 and 135 degrees, then the
// central moments about the pixel pass's centroid.
struct BlobMoments {
  std::uint64_t intercept_0 = 0;
  std::uint64_t intercept_45 = 0;
  std::uint64_t intercept_90 = 0;
  std::uint64_t intercept_135 = 0;
  double mu20 = 0, mu02 = 0, mu11 = 0, mu30 = 0, mu21 = 0, mu12 = 0, mu03 = 0;
};

// A blob's centre line in picture pixels and its length.
struct Centreline {
  std::vector<Point> points;
  double length = 0;
};

// The sums over a blob's pixel centres (x + 0.5, y + 0.5) and its bounds, one per label.
struct BlobAccumulator {
  std::optional<BlobMoments> moments;
  std::optional<Centreline> centreline;
  std::uint64_t area = 0;
  double sum_x = 0, sum_y = 0, sum_xx = 0, sum_yy = 0, sum_xy = 0;
  // Over the grey source's values, when there is one.
  double sum_g = 0, sum_gg = 0;
  double min_g = std::numeric_limits<double>::infinity();
  double max_g = -std::numeric_limits<double>::infinity();
  double sum_xg = 0, sum_yg = 0;
  std::uint64_t total_hole_area = 0;
  std::uint64_t number_of_runs = 0;
  // Contact coordinates: leftmost and rightmost x of the top and of the bottom row, topmost and
  // bottommost y of the left and of the right column.
  std::uint32_t top_left_x = 0, top_right_x = 0, bottom_left_x = 0, bottom_right_x = 0;
  std::uint32_t left_top_y = 0, left_bottom_y = 0, right_top_y = 0, right_bottom_y = 0;
  std::uint32_t label = 0;
  std::uint32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::uint32_t number_of_holes = 0;
  std::uint32_t first_pixel_x = 0;
  bool touching_border = false;

  // An empty accumulator of a picture of the given size: its bounds start at the far sides.
  static BlobAccumulator start(std::uint32_t label, std::uint32_t width, std::uint32_t height);

  // x̄ and ȳ; (0, 0) for a blob without pixels.
  Point centroid() const;
};

// The units the values of one frame are reported in, from the picture segmented.
struct BlobUnits {
  // Set for a class map whose pixel transform is not the identity: values are carried into the
  // pixels of the picture it leads back to.
  std::optional<Transform> transform;
  // A calibrated picture's millimetres per pixel.
  std::optional<double> mm_per_px;
  // What points found in a picture carry (its image view); empty for a class map.
  Units view;

  static BlobUnits of(const BlobSource& source);

  bool transformed() const { return transform.has_value(); }
  // The transform's local scale at a point of the segmented picture: 1 without a transform or
  // where it cannot be worked out.
  double scale_at(Point p) const;
  // The transform's rotation in degrees; 0 without one.
  double rotation() const;
};

// An angle in (-90, 90] turned by `rotation` degrees and brought back into (-90, 90].
double rotate_axis_angle(double angle, double rotation);

// A number of `feature`'s dimension measured in the segmented picture's pixels, in the units the
// node reports: lengths and areas (and moments, by their power of length) scaled by the local
// scale at `centroid` of a class map's transform or by a calibrated picture's millimetres per
// pixel (then marked calibrated); axis angles turned by a class map's rotation; ratios, counts and
// intensities unchanged.
Scalar measured_scalar(Feature feature, double value, const BlobUnits& units, Point centroid);

// A position of the segmented picture as the node reports it: carried through a class map's
// transform (at infinity where the weight is below 1e-12 in magnitude), or kept with the picture's
// view.
PointValue feature_point(const BlobUnits& units, Point position);

// A region measured in the segmented picture, posed by a class map's transform when it has one.
Region place_feature_region(const BlobUnits& units, Region region);

}  // namespace velmor::nodes::blob_analysis
