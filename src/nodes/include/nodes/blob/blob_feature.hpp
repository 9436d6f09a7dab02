// The catalogue of the 90 measurements a blob analysis can take: their names, the type of value
// each one gives, and the sets the blob pass tests them by (measured before the filter chain, read
// from the outline, reading grey levels, measured in the second pass about the centroid).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "value/value_type.hpp"

namespace velmor::nodes::blob_analysis {

// One measurement, numbered in catalogue order.
enum class Feature : std::uint8_t {
  area,
  centroid,
  bounding_box,
  label,
  touching_border,
  perimeter,
  compactness,
  number_of_holes,
  principal_axis_angle,
  fixture,
  secondary_axis_angle,
  principal_axis,
  secondary_axis,
  major_axis_length,
  minor_axis_length,
  eccentricity,
  equivalent_ellipse,
  length,
  breadth,
  elongation,
  centreline,
  centreline_length,
  axis_extent,
  axis_extent_across,
  feret_min,
  feret_max,
  feret_mean,
  feret_min_angle,
  feret_max_angle,
  feret_elongation,
  min_area_box,
  gray_min,
  gray_max,
  gray_mean,
  gray_stddev,
  gray_sum,
  box_width,
  box_height,
  box_area,
  box_aspect_ratio,
  box_fill_ratio,
  equivalent_diameter,
  contact_points,
  first_pixel,
  number_of_runs,
  euler_number,
  total_hole_area,
  circularity,
  gray_centroid,
  gray_sum_squares,
  moment_m00,
  moment_m10,
  moment_m01,
  moment_m11,
  moment_m20,
  moment_m02,
  moment_mu11,
  moment_mu20,
  moment_mu02,
  hu_1,
  hu_2,
  hu_3,
  hu_4,
  hu_5,
  hu_6,
  hu_7,
  intercept_0,
  intercept_45,
  intercept_90,
  intercept_135,
  convex_hull,
  convex_area,
  convex_perimeter,
  solidity,
  roughness,
  min_area_box_width,
  min_area_box_height,
  min_area_box_angle,
  min_area_box_area,
  min_perimeter_box,
  min_perimeter_box_width,
  min_perimeter_box_height,
  min_perimeter_box_angle,
  min_perimeter_box_area,
  feret_at_angle,
  feret_perpendicular_to_min,
  feret_perpendicular_to_max,
  feret_max_span,
  feret_min_span,
  feret_at_angle_span,
};

// The catalogue under the name the settings readers use for it.
using BlobFeature = Feature;

inline constexpr std::size_t kFeatureCount = 90;

// Every feature in catalogue order.
const std::array<Feature, kFeatureCount>& all_features();

// The catalogue name: "area", "centroid", ...
std::string_view feature_name(Feature feature);

// The type of the feature's field in a blob record: numbers with their dimension, bool, point,
// region, fixture, a list of points, a line (record of `start_position` and `end_position`) or
// the record of the eight contact points.
const ValueType& feature_value_type(Feature feature);

// Whether the value is a number (an f32 of some dimension).
bool feature_is_number(Feature feature);

// Known from the pixel pass, so a filter rule may range over it.
bool feature_filterable(Feature feature);
// Needs the outline walk.
bool feature_needs_outline(Feature feature);
// Reads grey levels, so it needs a grey source.
bool feature_is_grey(Feature feature);
// Measured in the second pass over the mask about the blob's own centroid.
bool feature_is_second_pass(Feature feature);

// The catalogue name for exactly one of the 90 names; another vision tool's spelling is refused
// naming ours, any other text with the whole catalogue.
Result<Feature> parse_feature_name(std::string_view text);

// The filterable features in catalogue order, each between backticks.
std::vector<std::string> filterable_feature_names();
// The same joined with ", ".
std::string filterable_names_text();

// The names of the eight fields of `contact_points`, in order.
const std::array<std::string_view, 8>& contact_point_names();

// A record type whose fields are `names`, each a point.
ValueType point_record_fields(const std::vector<std::string>& names);

}  // namespace velmor::nodes::blob_analysis
