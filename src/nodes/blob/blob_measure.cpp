/*
 * Turns a blob's raw pixel sums and positions into reported values. BlobUnits::of first works out
 * which conversion the source calls for: a label map's transform, an image's millimetres per
 * pixel, or neither. That one BlobUnits then serves scalars, points and regions alike, so the
 * results for a blob agree with each other.
 */
#include "nodes/blob/blob_measure.hpp"

#include <cmath>

namespace velmor::nodes::blob_analysis {

// The minimums start at the picture size, one past the last column and row, so the first real
// pixel is sure to lower them.
BlobAccumulator BlobAccumulator::start(std::uint32_t label, std::uint32_t width,
                                       std::uint32_t height) {
  BlobAccumulator blob;
  blob.label = label;
  blob.min_x = width;
  blob.min_y = height;
  return blob;
}

// An empty blob gives a default point instead of dividing by zero. Otherwise the sums are
// averaged: a sum_x of 12 over 4 pixels gives x = 3.
Point BlobAccumulator::centroid() const {
  if (area == 0) return Point{};
  const auto n = static_cast<double>(area);
  return Point{sum_x / n, sum_y / n};
}

BlobUnits BlobUnits::of(const BlobSource& source) {
  BlobUnits units;
  if (source.label_map != nullptr) {
    // An identity transform is left unset, so later code takes the cheaper path without one. A
    // label map sets neither the millimetre scale nor the view.
    if (!transform_is_identity(source.label_map->transform())) {
      units.transform = source.label_map->transform();
    }
    return units;
  }
  units.mm_per_px = source.image->mm_per_px;
  units.view = image_view(*source.image);
  return units;
}

// A transform with perspective scales differently from place to place, so the scale is asked for
// at one point. If none can be worked out there, lengths stay unscaled.
double BlobUnits::scale_at(Point p) const {
  if (!transform) return 1.0;
  return transform_scale_at(*transform, p).value_or(1.0);
}

double BlobUnits::rotation() const {
  return transform ? transform_angle(*transform) : 0.0;
}

// An axis has no direction, so angles 180 degrees apart are the same; the result lies in (-90,
// 90]. For 80 turned by 30, fmod(200, 180) is 20 and the result is -70.
double rotate_axis_angle(double angle, double rotation) {
  double turned = std::fmod(angle + rotation + 90.0, 180.0);
  // fmod keeps the sign of its first argument, so a negative remainder is moved up into [0, 180).
  if (turned < 0) turned += 180.0;
  turned -= 90.0;
  // -90 and 90 are the same axis, and reporting only 90 gives it a single value.
  return turned == -90.0 ? 90.0 : turned;
}

// A transform takes precedence over the millimetre scale, and only the latter marks the value as
// calibrated. An area of 100 pixels at 0.1 mm per pixel becomes 100 * 0.1^2 = 1. The scale at the
// centroid stands for the whole blob.
Scalar measured_scalar(Feature feature, double value, const BlobUnits& units, Point centroid) {
  const Dimension dim = feature_value_type(feature).dim;
  Scalar scalar{value, dim, false};
  if (dim.length != 0) {
    if (units.transformed()) {
      scalar.value *= std::pow(units.scale_at(centroid), dim.length);
    } else if (units.mm_per_px) {
      scalar.value *= std::pow(*units.mm_per_px, dim.length);
      scalar.calibrated = true;
    }
  } else if (dim.angle == 1 && units.transformed()) {
    scalar.value = rotate_axis_angle(value, units.rotation());
  }
  return scalar;
}

// Applies the 3x3 matrix and divides by w. Where w is practically zero the point maps to infinity,
// which is returned as such to avoid a division by nearly nothing. A transformed point carries
// default Units, not the image's view.
PointValue feature_point(const BlobUnits& units, Point position) {
  if (!units.transform) return PointValue{position, units.view};
  const auto& m = units.transform->m;
  const double w = m[2][0] * position.x + m[2][1] * position.y + m[2][2];
  if (std::abs(w) < 1e-12) {
    const double inf = std::numeric_limits<double>::infinity();
    return PointValue{Point{inf, inf}, Units{}};
  }
  return PointValue{Point{(m[0][0] * position.x + m[0][1] * position.y + m[0][2]) / w,
                          (m[1][0] * position.x + m[1][1] * position.y + m[1][2]) / w},
                    Units{}};
}

// Only the pose changes; the shapes keep their own coordinates.
Region place_feature_region(const BlobUnits& units, Region region) {
  if (units.transform) region.pose = transform_compose(region.pose, *units.transform);
  return region;
}

}  // namespace velmor::nodes::blob_analysis
