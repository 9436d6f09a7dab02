/*
 * Turns configured filter rules and sort keys into checked, compact forms, then runs the rules
 * over accumulated blobs. Compiling comes first: a rule's test is checked on its own, then against
 * the grey source, and errors gain the rule's number on the way out. Sort keys are checked against
 * the computed features and for having a single order. At run time the chain derives a number from
 * a blob's running sums, carries it into other units when a transform applies, and compares it
 * with inclusive bounds.
 */
#include "nodes/blob/blob_rules.hpp"

#include <cmath>
#include <utility>

#include "base/number_text.hpp"
#include "nodes/blob/blob_shape.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// Bool passes as a number because blob_rule_value gives flags as 1.0 or 0.0, so a `min` of 1
// selects the blobs whose flag is set.
bool is_number_or_bool(Feature feature) {
  const ValueTypeKind kind = feature_value_type(feature).kind;
  return kind == ValueTypeKind::F32 || kind == ValueTypeKind::Bool;
}

std::string ticked(std::string_view text) {
  return "`" + std::string(text) + "`";
}

}  // namespace

// The first failed check returns, and later steps lean on earlier ones: past the two `touching`
// branches `test.feature` is known to hold a name and can be dereferenced. The messages begin with
// a verb because compile_rule has the rule's number put in front.
Result<CompiledRule> compile_rule_test(const Rule& rule) {
  const Test& test = rule.test;
  if (!test.feature && !test.touching) {
    return Error(
        "tests nothing. A rule needs either `feature` with a `min` and/or `max`, or "
        "`touching = \"region_border\"`.");
  }
  if (test.touching && !test.feature) {
    if (*test.touching != "region_border") {
      return Error("`touching = \"" + *test.touching +
                   "\"` is not a test. The one spelling is \"region_border\": whether the blob "
                   "runs off the edge of where this tool looked, which is the sensor edge when no "
                   "region is set.");
    }
    // `feature` and the bounds keep their defaults here. The grey check in compile_rule and
    // blob_rule_holds both look at `touching` first, so those fields go unread.
    CompiledRule compiled;
    compiled.include = rule.include;
    compiled.touching = true;
    return compiled;
  }
  if (test.touching) {
    return Error(
        "has both a `feature` range and a `touching` test, which are two questions. Write two "
        "rules -- they chain, and the order is then visible in the file.");
  }
  const std::string& name = *test.feature;
  VELMOR_TRY_ASSIGN(const Feature feature, parse_feature_name(name));
  if (!test.min && !test.max) {
    return Error("tests " + ticked(name) + " against no range. Give it a `min`, a `max`, or both.");
  }
  // Equal bounds pass, since both ends are inclusive: 5 to 5 accepts exactly 5. With 10 to 5 no
  // value is inside, so the outcome no longer depends on the blob.
  if (test.min && test.max && *test.min > *test.max) {
    return Error("tests " + ticked(name) + " in " + number_text(*test.min) + ".." +
                 number_text(*test.max) + ", which is empty -- so the rule " +
                 (rule.include ? "removes" : "keeps") + " every blob on every frame.");
  }
  if (!is_number_or_bool(feature)) {
    return Error("filters on " + ticked(name) + ", which is " +
                 value_type_name(feature_value_type(feature)) +
                 " rather than a number. A range test needs a quantity to compare.");
  }
  if (!feature_filterable(feature)) {
    return Error("filters on " + ticked(name) +
                 ", which is measured after the filter chain has run -- the chain is what decides "
                 "which blobs are worth walking round. Filter on one of " +
                 filterable_names_text() + ", or test " + ticked(name) + " in a later node.");
  }
  CompiledRule compiled;
  compiled.include = rule.include;
  compiled.feature = feature;
  compiled.min = test.min;
  compiled.max = test.max;
  return compiled;
}

Result<CompiledRule> in_filter_rule_context(Result<CompiledRule> compiled, std::size_t index) {
  return with_context(std::move(compiled),
                      [index] { return "in filter rule " + std::to_string(index + 1); });
}

// `position` counts from 1, as the messages do, while in_filter_rule_context takes an index from
// 0, hence the subtraction. The grey check sits here because it depends on a setting outside the
// rule itself.
Result<CompiledRule> compile_rule(const Rule& rule, std::size_t position,
                                  BlobGraySource gray_source) {
  VELMOR_TRY_ASSIGN(CompiledRule compiled,
                    in_filter_rule_context(compile_rule_test(rule), position - 1));
  if (!compiled.touching && feature_is_grey(compiled.feature) &&
      gray_source == BlobGraySource::none) {
    return Error("in filter rule " + std::to_string(position) + ": " +
                 ticked(feature_name(compiled.feature)) +
                 " reads grey levels but `features.gray_source` is \"none\". Set it to \"input\", "
                 "or \"linked\" with `features.gray_image`.");
  }
  return compiled;
}

Result<CompiledSortKey> compile_sort_key(const SortKey& key, const std::vector<Feature>& compute) {
  const std::string& text = key.feature;
  CompiledSortKey compiled;
  compiled.order = key.order;
  std::string name = text;
  const std::size_t n = text.size();
  // The length test keeps `n - 2` from wrapping on shorter text. `text` stays whole for the
  // messages while `name` loses its suffix.
  if (n >= 2 && text[n - 2] == '.' && (text[n - 1] == 'x' || text[n - 1] == 'y')) {
    compiled.axis = text[n - 1] == 'x' ? SortAxis::x : SortAxis::y;
    name = text.substr(0, n - 2);
  }
  const auto refuse = [](std::string message) {
    return Error(std::move(message)).context("in sort.keys");
  };
  auto feature = parse_feature_name(name);
  if (!feature.ok()) return std::move(feature).error().context("in sort.keys");
  compiled.feature = feature.value();
  // The lookup uses the feature without its axis, so asking for a point in `features.compute`
  // allows sorting on either of its axes.
  if (std::find(compute.begin(), compute.end(), compiled.feature) == compute.end()) {
    return refuse("sort.keys sorts on " + ticked(text) +
                  ", which `features.compute` does not ask for. A sort key has to be a computed "
                  "feature -- add it to features.compute, or sort on one that is there.");
  }
  const ValueTypeKind kind = feature_value_type(compiled.feature).kind;
  // Axis and type have to agree: an axis needs a point, and a point needs an axis. Without an
  // axis, Bool is accepted alongside F32.
  if (compiled.axis != SortAxis::none) {
    if (kind != ValueTypeKind::Point) {
      return refuse("sort.keys sorts on " + ticked(text) +
                    ", but `.x` and `.y` name the axes of a point, and " + ticked(name) +
                    " is not one. Sort on the feature itself.");
    }
    return compiled;
  }
  if (kind == ValueTypeKind::Point) {
    return refuse("sort.keys sorts on " + ticked(text) +
                  ", which is a point, and a point has no single order. Sort on one of its axes: " +
                  ticked(text + ".x") + " (left to right, ascending) or " + ticked(text + ".y") +
                  " (top to bottom).");
  }
  if (kind != ValueTypeKind::F32 && kind != ValueTypeKind::Bool) {
    return refuse("sort.keys sorts on " + ticked(text) +
                  ", which is a shape, not a number, so it has no order. Sort on a number it is "
                  "measured by -- an area, a length, an angle.");
  }
  return compiled;
}

// Works from the running sums alone, in pixels and degrees. Features that need an outline or are
// not single numbers end in the default and give nothing. The axis and ellipse formulas repeat
// those of the shape evaluation, so a change to one belongs in both, or rules and reported values
// drift apart.
std::optional<double> blob_rule_value(Feature feature, const BlobAccumulator& blob) {
  using F = Feature;
  const auto n = static_cast<double>(blob.area);
  // Bounds are inclusive pixel positions, so columns 3 to 7 give 7 - 3 + 1 = 5. Casting first
  // makes the subtraction happen in double.
  const double box_width = static_cast<double>(blob.max_x) - blob.min_x + 1;
  const double box_height = static_cast<double>(blob.max_y) - blob.min_y + 1;
  switch (feature) {
    case F::area:
      return n;
    case F::label:
      return blob.label;
    case F::touching_border:
      return blob.touching_border ? 1.0 : 0.0;
    case F::number_of_holes:
      return blob.number_of_holes;
    case F::principal_axis_angle:
      return principal_axis_angle_of(blob);
    case F::secondary_axis_angle: {
      const std::optional<double> angle = principal_axis_angle_of(blob);
      if (!angle) return std::nullopt;
      // A right angle to the principal axis, folded back into (-90, 90]: 30 becomes 120 and then
      // -60.
      return half_turn(*angle + 90.0);
    }
    case F::major_axis_length:
    case F::minor_axis_length:
    case F::eccentricity: {
      const std::optional<EllipseEigenvalues> ev = ellipse_eigenvalues(blob);
      if (!ev) return std::nullopt;
      if (feature == F::major_axis_length) return 4 * std::sqrt(ev->major);
      if (feature == F::minor_axis_length) return 4 * std::sqrt(ev->minor);
      return std::sqrt(std::max(0.0, 1 - ev->minor / ev->major));
    }
    case F::gray_min:
      return blob.min_g;
    case F::gray_max:
      return blob.max_g;
    case F::gray_mean:
      if (blob.area == 0) return std::nullopt;
      return blob.sum_g / n;
    case F::gray_stddev: {
      if (blob.area < 2) return std::nullopt;
      const double mean = blob.sum_g / n;
      // Mean of squares less square of the mean: greys 10 and 14 give 148 - 144 = 4, so a
      // deviation of 2. On a flat blob rounding can leave a tiny negative difference, which the
      // clamp keeps from turning into NaN.
      return std::sqrt(std::max(0.0, blob.sum_gg / n - mean * mean));
    }
    case F::gray_sum:
      return blob.sum_g;
    case F::gray_sum_squares:
      return blob.sum_gg;
    case F::box_width:
      return box_width;
    case F::box_height:
      return box_height;
    case F::box_area:
      return box_width * box_height;
    case F::box_aspect_ratio:
      return box_width / box_height;
    case F::box_fill_ratio:
      return n / (box_width * box_height);
    case F::equivalent_diameter:
      return std::sqrt(4 * n / 3.141592653589793);
    case F::number_of_runs:
      return static_cast<double>(blob.number_of_runs);
    case F::euler_number:
      return 1.0 - blob.number_of_holes;
    case F::total_hole_area:
      return static_cast<double>(blob.total_hole_area);
    default:
      return std::nullopt;
  }
}

bool blob_rule_holds(const CompiledRule& rule, const BlobAccumulator& blob,
                     const BlobUnits& units) {
  // An including rule wants the flag set and an excluding one wants it clear, so a single
  // comparison serves both.
  if (rule.touching) return blob.touching_border == rule.include;
  std::optional<double> value = blob_rule_value(rule.feature, blob);
  if (value && units.transformed()) {
    // Only a class map is carried into the sensor picture's units; a calibrated picture's rules
    // stay in pixels.
    BlobUnits carried;
    carried.transform = units.transform;
    value = measured_scalar(rule.feature, *value, carried, blob.centroid()).value;
  }
  // A missing or NaN value counts as outside, so an including rule drops that blob and an
  // excluding rule keeps it. An absent bound sets no limit on its side.
  const bool inside = value && !std::isnan(*value) && (!rule.min || *value >= *rule.min) &&
                      (!rule.max || *value <= *rule.max);
  return rule.include ? inside : !inside;
}

// Rules run in list order on the same vector, so each sees what the earlier ones left. The lambda
// tells apply_filter_rule how to reach the accumulator within an element, and its explicit
// reference return type avoids a copy.
void apply_filter_chain(std::vector<BlobAccumulator>& blobs, const std::vector<CompiledRule>& rules,
                        const BlobUnits& units) {
  for (const CompiledRule& rule : rules) {
    apply_filter_rule(
        blobs, rule, units, [](const BlobAccumulator& blob) -> const auto& { return blob; });
  }
}

}  // namespace velmor::nodes::blob_analysis
