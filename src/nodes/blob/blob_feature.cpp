/*
 * Answers questions about the measurements that can be requested for a blob: what each is called,
 * what type and unit its result has, whether a filter rule may use it and which extra data it
 * needs. Nothing is measured here. A Feature's numeric value is its index into the name table and
 * into a cached table of types, so the enum and both tables have to stay in the same order. User
 * text enters through parse_feature_name, and the Feature it returns is what the other queries
 * take.
 */
#include "nodes/blob/blob_feature.hpp"

#include <algorithm>
#include <utility>

namespace velmor::nodes::blob_analysis {
namespace {

// Position carries the meaning: entry n names the Feature whose value is n, so "area" is 0 and
// "label" is 3. Swapping two entries renames both features without a compile error. One name too
// few leaves an empty view at the end, while one too many does not compile.
constexpr std::array<std::string_view, kFeatureCount> kNames = {
    "area",
    "centroid",
    "bounding_box",
    "label",
    "touching_border",
    "perimeter",
    "compactness",
    "number_of_holes",
    "principal_axis_angle",
    "fixture",
    "secondary_axis_angle",
    "principal_axis",
    "secondary_axis",
    "major_axis_length",
    "minor_axis_length",
    "eccentricity",
    "equivalent_ellipse",
    "length",
    "breadth",
    "elongation",
    "centreline",
    "centreline_length",
    "axis_extent",
    "axis_extent_across",
    "feret_min",
    "feret_max",
    "feret_mean",
    "feret_min_angle",
    "feret_max_angle",
    "feret_elongation",
    "min_area_box",
    "gray_min",
    "gray_max",
    "gray_mean",
    "gray_stddev",
    "gray_sum",
    "box_width",
    "box_height",
    "box_area",
    "box_aspect_ratio",
    "box_fill_ratio",
    "equivalent_diameter",
    "contact_points",
    "first_pixel",
    "number_of_runs",
    "euler_number",
    "total_hole_area",
    "circularity",
    "gray_centroid",
    "gray_sum_squares",
    "moment_m00",
    "moment_m10",
    "moment_m01",
    "moment_m11",
    "moment_m20",
    "moment_m02",
    "moment_mu11",
    "moment_mu20",
    "moment_mu02",
    "hu_1",
    "hu_2",
    "hu_3",
    "hu_4",
    "hu_5",
    "hu_6",
    "hu_7",
    "intercept_0",
    "intercept_45",
    "intercept_90",
    "intercept_135",
    "convex_hull",
    "convex_area",
    "convex_perimeter",
    "solidity",
    "roughness",
    "min_area_box_width",
    "min_area_box_height",
    "min_area_box_angle",
    "min_area_box_area",
    "min_perimeter_box",
    "min_perimeter_box_width",
    "min_perimeter_box_height",
    "min_perimeter_box_angle",
    "min_perimeter_box_area",
    "feret_at_angle",
    "feret_perpendicular_to_min",
    "feret_perpendicular_to_max",
    "feret_max_span",
    "feret_min_span",
    "feret_at_angle_span",
};

// Other vision tools' spellings and the catalogue name they stand for.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"center_of_gravity", "centroid"},
    {"center_of_gravity_x", "centroid"},
    {"center_of_gravity_y", "centroid"},
    {"center_of_gravity_grayscale", "gray_centroid"},
    {"principle_axis_angle", "principal_axis_angle"},
    {"box", "bounding_box"},
    {"box_x_min", "bounding_box"},
    {"box_x_max", "bounding_box"},
    {"box_y_min", "bounding_box"},
    {"box_y_max", "bounding_box"},
    {"runs", "number_of_runs"},
    {"number_of_holes_filled", "number_of_holes"},
    {"minimum_feret_diameter", "feret_min"},
    {"maximum_feret_diameter", "feret_max"},
    {"mean_feret_diameter", "feret_mean"},
    {"minimum_feret_angle", "feret_min_angle"},
    {"maximum_feret_angle", "feret_max_angle"},
    {"general_feret", "feret_at_angle"},
    {"convex_hull_perimeter", "convex_perimeter"},
    {"minimum_pixel_value", "gray_min"},
    {"maximum_pixel_value", "gray_max"},
    {"mean_pixel_value", "gray_mean"},
    {"sigma_of_pixel_values", "gray_stddev"},
    {"sum_of_pixel_values", "gray_sum"},
    {"sum_of_squared_pixel_values", "gray_sum_squares"},
    {"label_value", "label"},
    {"first_point", "first_pixel"},
};

// This order is also the field order of the `contact_points` record built in type_of.
// contact_point_names hands out the same array, so values filled from it line up with the declared
// type.
constexpr std::array<std::string_view, 8> kContactPointNames = {
    "top_left",     "top_right",   "right_top",   "right_bottom",
    "bottom_right", "bottom_left", "left_bottom", "left_top",
};

// Both ends are included. The test compares enumerator values, so a feature inserted into the
// middle of a span used below silently joins that group.
bool in_range(Feature f, Feature first, Feature last) {
  return f >= first && f <= last;
}

ValueType number(Dimension dim) {
  return ValueType::f32(dim);
}

ValueType line_type() {
  return point_record_fields({"start_position", "end_position"});
}

// Maps a feature to its result type. The dimension matters beyond display: measured_scalar raises
// the pixel scale to the length power given here, so a wrong power gives a wrong converted value.
// A new feature without its own case falls through to the default and becomes a plain length.
ValueType type_of(Feature f) {
  using F = Feature;
  const Dimension length{.length = 1};
  switch (f) {
    case F::area:
    case F::box_area:
    case F::total_hole_area:
    case F::moment_m00:
    case F::convex_area:
    case F::min_area_box_area:
    case F::min_perimeter_box_area:
      // Areas have length power 2, and so does m00, which is the zeroth moment and therefore an
      // area too.
      return number(Dimension{.length = 2});
    case F::moment_m10:
    case F::moment_m01:
      // A first moment sums one coordinate over an area, which makes the power 2 + 1 = 3. The
      // second moments below sum a product of two coordinates, hence 4.
      return number(Dimension{.length = 3});
    case F::moment_m11:
    case F::moment_m20:
    case F::moment_m02:
    case F::moment_mu11:
    case F::moment_mu20:
    case F::moment_mu02:
      return number(Dimension{.length = 4});
    case F::principal_axis_angle:
    case F::secondary_axis_angle:
    case F::feret_min_angle:
    case F::feret_max_angle:
    case F::min_area_box_angle:
    case F::min_perimeter_box_angle:
      return number(Dimension{.angle = 1});
    case F::label:
    case F::number_of_holes:
    case F::number_of_runs:
    case F::euler_number:
    case F::intercept_0:
    case F::intercept_45:
    case F::intercept_90:
    case F::intercept_135:
      // Labels and tallies have no length power, so calibration leaves them as they are.
      return number(Dimension{.count = 1});
    case F::compactness:
    case F::eccentricity:
    case F::elongation:
    case F::feret_elongation:
    case F::box_aspect_ratio:
    case F::box_fill_ratio:
    case F::circularity:
    case F::hu_1:
    case F::hu_2:
    case F::hu_3:
    case F::hu_4:
    case F::hu_5:
    case F::hu_6:
    case F::hu_7:
    case F::solidity:
    case F::roughness:
      // Ratios and Hu moments are pure numbers: an empty dimension keeps them out of both the
      // scaling and the rotation in measured_scalar.
      return number(Dimension{});
    case F::gray_min:
    case F::gray_max:
    case F::gray_mean:
    case F::gray_stddev:
      return number(Dimension{.intensity = 1});
    case F::gray_sum:
      // A sum adds one grey level per pixel, so it is intensity times count. The sum of squares
      // below squares the intensity but still counts pixels once.
      return number(Dimension{.intensity = 1, .count = 1});
    case F::gray_sum_squares:
      return number(Dimension{.intensity = 2, .count = 1});
    case F::touching_border:
      return ValueType::of(ValueTypeKind::Bool);
    case F::centroid:
    case F::first_pixel:
    case F::gray_centroid:
      return ValueType::of(ValueTypeKind::Point);
    case F::bounding_box:
    case F::equivalent_ellipse:
    case F::min_area_box:
    case F::convex_hull:
    case F::min_perimeter_box:
      return ValueType::of(ValueTypeKind::Region);
    case F::fixture:
      return ValueType::of(ValueTypeKind::Fixture);
    case F::centreline:
      return ValueType::array(ValueType::of(ValueTypeKind::Point));
    case F::principal_axis:
    case F::secondary_axis:
    case F::feret_max_span:
    case F::feret_min_span:
    case F::feret_at_angle_span:
      // A line is a record of two points rather than a number, so statistics and numeric filters
      // do not apply to it.
      return line_type();
    case F::contact_points:
      return point_record_fields(
          std::vector<std::string>(kContactPointNames.begin(), kContactPointNames.end()));
    default:
      // Every remaining entry is a length.
      return number(length);
  }
}

std::string catalogue_text() {
  std::string text;
  for (std::string_view name : kNames) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

}  // namespace

// Lists the features in enum order by casting 0 to kFeatureCount - 1, which needs enumerators
// without gaps. The array is built once, on the first call, and the reference stays valid for the
// rest of the program.
const std::array<Feature, kFeatureCount>& all_features() {
  static const std::array<Feature, kFeatureCount> features = [] {
    std::array<Feature, kFeatureCount> all{};
    for (std::size_t i = 0; i < kFeatureCount; ++i) all[i] = static_cast<Feature>(i);
    return all;
  }();
  return features;
}

// The index is not checked, so the argument must be a real enumerator below kFeatureCount. The
// view points at static text and may be kept.
std::string_view feature_name(Feature feature) {
  return kNames[static_cast<std::size_t>(feature)];
}

// The types are built once, because a record type allocates and this is asked for repeatedly. They
// are pushed in all_features order, which is what makes the enum value a valid index. As in
// feature_name, the index is unchecked.
const ValueType& feature_value_type(Feature feature) {
  static const std::vector<ValueType> types = [] {
    std::vector<ValueType> all;
    all.reserve(kFeatureCount);
    for (Feature f : all_features()) all.push_back(type_of(f));
    return all;
  }();
  return types[static_cast<std::size_t>(feature)];
}

// Counts, angles and ratios are numbers here, and so is `label`. Booleans, points, regions,
// fixtures, arrays and records are not, and blob_stats_record marks those as not applicable.
bool feature_is_number(Feature feature) {
  return feature_value_type(feature).kind == ValueTypeKind::F32;
}

// Decides which features a filter rule may name. Being a number is not enough: `perimeter` is one
// but is refused, while the boolean `touching_border` is accepted.
bool feature_filterable(Feature feature) {
  using F = Feature;
  switch (feature) {
    case F::area:
    case F::label:
    case F::touching_border:
    case F::number_of_holes:
    case F::principal_axis_angle:
    case F::secondary_axis_angle:
    case F::major_axis_length:
    case F::minor_axis_length:
    case F::eccentricity:
    case F::number_of_runs:
    case F::euler_number:
    case F::total_hole_area:
    case F::gray_sum_squares:
      return true;
    default:
      // This span takes in the grey statistics up to `gray_sum`, the box measurements and
      // `equivalent_diameter`, following the order of kNames.
      return in_range(feature, F::gray_min, F::equivalent_diameter);
  }
}

// Tells whether a feature depends on the traced boundary or its convex hull. The answer lets a
// caller skip tracing when no requested feature needs it.
bool feature_needs_outline(Feature feature) {
  using F = Feature;
  switch (feature) {
    case F::perimeter:
    case F::compactness:
    case F::length:
    case F::breadth:
    case F::elongation:
    case F::circularity:
      return true;
    default:
      // The first span holds the axis extents, the feret values and `min_area_box`. The second
      // runs from `convex_hull` to the last catalogue entry, so a feature appended after
      // `feret_at_angle_span` is not covered until the end is moved.
      return in_range(feature, F::axis_extent, F::min_area_box) ||
             in_range(feature, F::convex_hull, F::feret_at_angle_span);
  }
}

// True for features read from grey levels rather than from the blob's shape. check_gray_source
// uses it to demand a source, and the node's run uses it to decide whether to prepare grey levels
// at all.
bool feature_is_grey(Feature feature) {
  using F = Feature;
  // `gray_centroid` and `gray_sum_squares` sit apart from the other grey entries in the enum, so
  // the span misses them and they are named singly.
  return in_range(feature, F::gray_min, F::gray_sum) || feature == F::gray_centroid ||
         feature == F::gray_sum_squares;
}

// Covers the moments, the central moments, the Hu values and the four intercepts, which are
// neighbours in the enum.
bool feature_is_second_pass(Feature feature) {
  return in_range(feature, Feature::moment_m00, Feature::intercept_135);
}

// The match is exact, including case. A name from kAliases is still an error, but one that gives
// the local name: `center_of_gravity_x` is answered with `centroid`. Anything else gets the whole
// catalogue in the message.
Result<Feature> parse_feature_name(std::string_view text) {
  const auto* found = std::find(kNames.begin(), kNames.end(), text);
  // The offset into kNames is the enum value, the reverse of the lookup in feature_name.
  if (found != kNames.end()) return static_cast<Feature>(found - kNames.begin());
  for (const auto& [given, ours] : kAliases) {
    if (given == text) {
      return Error("`" + std::string(text) +
                   "` is another vision tool's name for it; here it is `" + std::string(ours) +
                   "`");
    }
  }
  return Error("`" + std::string(text) +
               "` is not a blob feature. The catalogue is: " + catalogue_text());
}

// Names come in catalogue order and already wrapped in backticks, ready for a message. They are
// therefore not suitable for parse_feature_name, which expects the bare name.
std::vector<std::string> filterable_feature_names() {
  std::vector<std::string> names;
  for (Feature f : all_features()) {
    if (feature_filterable(f)) names.push_back("`" + std::string(feature_name(f)) + "`");
  }
  return names;
}

std::string filterable_names_text() {
  std::string text;
  for (const std::string& name : filterable_feature_names()) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

const std::array<std::string_view, 8>& contact_point_names() {
  return kContactPointNames;
}

// Builds a record type with one point field per name, in the order given. An empty list gives a
// record with no fields.
ValueType point_record_fields(const std::vector<std::string>& names) {
  std::vector<TypeField> fields;
  fields.reserve(names.size());
  for (const std::string& name : names) {
    fields.push_back(TypeField{name, ValueType::of(ValueTypeKind::Point)});
  }
  return ValueType::record(std::move(fields));
}

}  // namespace velmor::nodes::blob_analysis
