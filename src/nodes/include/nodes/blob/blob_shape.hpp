// The measurements that describe a blob's shape: the principal axes and the equivalent ellipse
// from the pixel pass's second moments, the rectangle with the blob's perimeter and area, the
// perimeter ratios, and what is measured on the convex hull (extents, Feret widths and spans, hull
// area and perimeter, the smallest enclosing rectangles).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nodes/blob/blob_feature.hpp"
#include "nodes/blob/blob_measure.hpp"
#include "nodes/blob/blob_outline.hpp"
#include "nodes/blob/blob_params.hpp"
#include "value/value.hpp"

namespace velmor::nodes::blob_analysis {

// The blob's covariances about its centroid, over its pixel centres.
struct BlobCovariance {
  double vx = 0, vy = 0, vxy = 0;
};
BlobCovariance blob_covariance(const BlobAccumulator& blob);

// The eigenvalues (larger first) of the covariance with each pixel counted as its unit square;
// none for a blob of at most one pixel.
struct EllipseEigenvalues {
  double major = 0, minor = 0;
};
std::optional<EllipseEigenvalues> ellipse_eigenvalues(const BlobAccumulator& blob);

// Whether the moments single out a direction: at least two pixels, and not the same spread in
// every direction.
bool has_principal_axis(const BlobAccumulator& blob);

// The principal axis angle in degrees in (-90, 90], in the segmented picture; none without an
// axis.
std::optional<double> principal_axis_angle_of(const BlobAccumulator& blob);

// An angle brought into (-90, 90] by adding or subtracting 180.
double half_turn(double angle);

// The largest minus the smallest projection u = x cos a - y sin a of the vertices on the direction
// at `angle` degrees; 0 for no vertex.
double hull_extent(const std::vector<Point>& hull, double angle);

// The widths across the hull at n evenly spaced directions from 0 to 180 degrees.
struct FeretSample {
  double min = 0, max = 0, mean = 0;
  double min_angle = 0, max_angle = 0;  // the directions where they were found, first one winning
};
// None when n is 0 or the hull has no vertex.
std::optional<FeretSample> sample_feret_widths(const std::vector<Point>& hull, std::uint64_t n);

// One enclosing rectangle with a side along a hull edge.
struct BoxCandidate {
  Point centre;
  double along = 0;   // the side along the edge
  double across = 0;  // the side across it
  double angle = 0;   // the edge's direction in (-90, 90]
};
// The smallest-area and smallest-perimeter rectangles over the hull's edges (the first of equal
// candidates wins); none for fewer than three vertices or no edge of length.
std::optional<BoxCandidate> fit_min_area_box(const std::vector<Point>& hull);
std::optional<BoxCandidate> fit_min_perimeter_box(const std::vector<Point>& hull);

// The polygon area and perimeter of the hull taken as closed.
double hull_area(const std::vector<Point>& hull);
double hull_perimeter(const std::vector<Point>& hull);

// The texts of the shape measurements a blob's shape rules out.
inline constexpr const char* kOnePixelNoShape = "one pixel has no shape to fit an ellipse to";

// The answer of a measurement the blob has nothing to give for: absent of reason `none`.
inline Value absent_plain() {
  return Value(Absence{AbsentReason::none, std::nullopt});
}

// What the shape measurements of one blob share, worked out once on first use.
struct ShapeCache {
  bool feret_done = false, area_box_done = false, perimeter_box_done = false;
  std::optional<FeretSample> feret;
  std::optional<BoxCandidate> area_box, perimeter_box;
};

// The value of a shape measurement (axes, ellipse, perimeter ratios, hull measures, Feret widths
// and spans, smallest boxes) in the units the node reports, or its absence. `outline` is the
// blob's outline when one was traced; `cache`, when given, holds what the blob's other shape
// measurements worked out already.
Value shape_feature_value(Feature feature, const BlobAccumulator& blob, const BlobOutline* outline,
                          const BlobUnits& units, const Features& features,
                          ShapeCache* cache = nullptr);

// Whether shape_feature_value is the one that evaluates the measurement.
bool is_shape_feature(Feature feature);

}  // namespace velmor::nodes::blob_analysis
