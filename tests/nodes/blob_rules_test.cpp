/*
 * Exercises what happens to blobs once their pixels have been counted: filtering by rules,
 * conversion to units, sorting, and building records and statistics. Filter tests build
 * accumulators by hand with blob_of and bar, compile a rule, then pass both to blob_rule_holds or
 * apply_filter_chain and compare the labels left over. Later stages work on the plain Finished
 * struct, which the library reads through the value_of callback, so sorting and statistics are
 * tested without a picture. Refusals are mostly compared as complete text, so rewording a message
 * in the library means changing the expected string here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nodes/blob/blob_order.hpp"
#include "nodes/blob/blob_rules.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

// The pixel-pass record of a blob of the given pixels in a picture of 100 x 100.
BlobAccumulator blob_of(std::uint32_t label, const std::vector<std::pair<int, int>>& pixels) {
  // The picture size goes to start because the min and max folds below need starting values from
  // it. Grey levels and the border flag are not touched here, so a test that needs the flag sets
  // it on the result.
  BlobAccumulator b = BlobAccumulator::start(label, 100, 100);
  for (const auto& [x, y] : pixels) {
    // Sums use pixel centres, so pixel (0, 0) contributes 0.5 rather than 0. The box below keeps
    // whole pixel indices, with the maximum included.
    const double cx = x + 0.5, cy = y + 0.5;
    ++b.area;
    b.sum_x += cx;
    b.sum_y += cy;
    b.sum_xx += cx * cx;
    b.sum_yy += cy * cy;
    b.sum_xy += cx * cy;
    b.min_x = std::min<std::uint32_t>(b.min_x, x);
    b.min_y = std::min<std::uint32_t>(b.min_y, y);
    b.max_x = std::max<std::uint32_t>(b.max_x, x);
    b.max_y = std::max<std::uint32_t>(b.max_y, y);
  }
  return b;
}

// A row of n pixels starting at (0, row).
BlobAccumulator bar(std::uint32_t label, int n, int row = 0) {
  // The area and the box width both equal n, which lets the filter tests pick a blob's size
  // directly. Keep n within the 100 pixels that blob_of declares.
  std::vector<std::pair<int, int>> pixels;
  for (int x = 0; x < n; ++x) pixels.emplace_back(x, row);
  return blob_of(label, pixels);
}

// Goes through compile_rule as production input would, and value() relies on that succeeding, so
// pass well-formed tests here. Malformed ones belong in written and refusal.
CompiledRule rule(bool include, std::string feature, std::optional<double> min,
                  std::optional<double> max) {
  Rule r;
  r.include = include;
  r.test.feature = std::move(feature);
  r.test.min = min;
  r.test.max = max;
  return compile_rule(r, 1, BlobGraySource::input).value();
}

// Keeps the order of the vector, so a comparison checks which blobs survived and also that
// filtering left them in sequence.
std::vector<std::uint32_t> labels_of(const std::vector<BlobAccumulator>& blobs) {
  std::vector<std::uint32_t> labels;
  for (const auto& b : blobs) labels.push_back(b.label);
  return labels;
}

// Flattens the error into one string, each context followed by a colon and then the root message.
// This is where the "in filter rule 1: " prefix comes from, and its number is the position
// argument.
std::string refusal(const Rule& r, std::size_t position = 1,
                    BlobGraySource source = BlobGraySource::input) {
  const Result<CompiledRule> compiled = compile_rule(r, position, source);
  if (compiled.ok()) return "accepted";
  std::string text;
  for (const std::string& c : compiled.error().contexts()) text += c + ": ";
  return text + compiled.error().root();
}

// Builds the rule without compiling it, so contradictory or incomplete combinations can reach
// compile_rule through refusal.
Rule written(bool include, std::optional<std::string> feature, std::optional<double> min,
             std::optional<double> max, std::optional<std::string> touching = {}) {
  return Rule{include, Test{std::move(feature), min, max, std::move(touching)}};
}

// Each rule here breaks one requirement and has to produce that requirement's message. Where
// several checks could apply, the expected text also fixes which one is reported.
TEST(BlobRules, CompileRefusalsInOrder) {
  EXPECT_EQ(refusal(written(false, {}, {}, {})),
            "in filter rule 1: tests nothing. A rule needs either `feature` with a `min` and/or "
            "`max`, or `touching = \"region_border\"`.");
  // An unknown touching word is reported as such, and position 3 shows that the rule number in the
  // prefix follows the argument.
  EXPECT_EQ(refusal(written(false, {}, {}, {}, "edge"), 3),
            "in filter rule 3: `touching = \"edge\"` is not a test. The one spelling is "
            "\"region_border\": whether the blob runs off the edge of where this tool looked, "
            "which is the sensor edge when no region is set.");
  EXPECT_EQ(refusal(written(false, "area", 1, {}, "region_border")),
            "in filter rule 1: has both a `feature` range and a `touching` test, which are two "
            "questions. Write two rules -- they chain, and the order is then visible in the file.");
  EXPECT_EQ(refusal(written(false, "runs", 1, {})),
            "in filter rule 1: `runs` is another vision tool's name for it; here it is "
            "`number_of_runs`");
  EXPECT_EQ(refusal(written(false, "area", {}, {})),
            "in filter rule 1: tests `area` against no range. Give it a `min`, a `max`, or both.");
  // The same kind of reversed range gets two endings: a rule that excludes matches nothing and so
  // keeps all blobs, while the including rule below matches nothing and so removes them all. The
  // numbers are printed without needless decimals, 30 but 30.5.
  EXPECT_EQ(refusal(written(false, "area", 30, 20)),
            "in filter rule 1: tests `area` in 30..20, which is empty -- so the rule keeps every "
            "blob on every frame.");
  EXPECT_EQ(refusal(written(true, "area", 30.5, 20)),
            "in filter rule 1: tests `area` in 30.5..20, which is empty -- so the rule removes "
            "every blob on every frame.");
  EXPECT_EQ(refusal(written(true, "centroid", 1, 2)),
            "in filter rule 1: filters on `centroid`, which is point rather than a number. A range "
            "test needs a quantity to compare.");
  EXPECT_EQ(
      refusal(written(false, "perimeter", 1, 2)),
      "in filter rule 1: filters on `perimeter`, which is measured after the filter chain has "
      "run -- the chain is what decides which blobs are worth walking round. Filter on one "
      "of " +
          filterable_names_text() + ", or test `perimeter` in a later node.");
  // The feature name is valid, and the refusal comes from the grey source passed as the third
  // argument. With no grey levels configured there would be nothing to compare with the range.
  EXPECT_EQ(refusal(written(false, "gray_mean", 1, 2), 2, BlobGraySource::none),
            "in filter rule 2: `gray_mean` reads grey levels but `features.gray_source` is "
            "\"none\". Set it to \"input\", or \"linked\" with `features.gray_image`.");
  // Equal bounds are a range of one value, not an empty one, so 50..50 compiles.
  EXPECT_EQ(refusal(written(true, "area", 50, 50)), "accepted");
  // Bounds without a feature name do not count as a feature range, so they do not clash with the
  // touching test.
  EXPECT_EQ(refusal(written(true, {}, 5, 9, "region_border")), "accepted");
}

TEST(BlobRules, TheDefaultChainAndRanges) {
  const BlobUnits pixels;
  // Compiles with no grey source, which shows the default rule does not depend on grey levels.
  const CompiledRule by_default =
      compile_rule(default_filter().front(), 1, BlobGraySource::none).value();
  // The two sizes sit on either side of the default limit: 20 pixels are dropped and 21 are kept.
  std::vector<BlobAccumulator> blobs = {bar(1, 20), bar(2, 21)};
  apply_filter_chain(blobs, {by_default}, pixels);
  EXPECT_EQ(labels_of(blobs), (std::vector<std::uint32_t>{2}));

  // A class map whose transform doubles lengths: 6 pixels count as 24.
  BlobUnits doubled;
  // Doubling both axes multiplies area by 2 * 2 = 4, so 6 pixels become 24 and pass the limit that
  // the same 6 fail in plain pixels.
  doubled.transform = Transform{{{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}}};
  EXPECT_TRUE(blob_rule_holds(by_default, bar(1, 6), doubled));
  EXPECT_FALSE(blob_rule_holds(by_default, bar(1, 6), pixels));
  // A calibrated picture's rules stay in pixels.
  BlobUnits calibrated;
  // At 10 mm per pixel the bar would cover 6 * 100 = 600 square millimetres, far beyond the limit.
  // It still fails, because the rule compares the 6 pixels.
  calibrated.mm_per_px = 10.0;
  EXPECT_FALSE(blob_rule_holds(by_default, bar(1, 6), calibrated));

  // Both bounds are inclusive: with 50 as minimum and maximum, 49 and 51 go and 50 stays.
  std::vector<BlobAccumulator> sizes = {bar(1, 49), bar(2, 50), bar(3, 51)};
  apply_filter_chain(sizes, {rule(true, "area", 50, 50)}, pixels);
  EXPECT_EQ(labels_of(sizes), (std::vector<std::uint32_t>{2}));

  // A chain: each rule sees what the ones before kept, and the order of the rules does not matter.
  const std::vector<BlobAccumulator> all = {bar(1, 5), bar(2, 30), bar(3, 60, 1), bar(4, 90)};
  // Excluding widths from 80 up removes blob 4, and requiring an area of at least 10 removes blob
  // 1. Blobs 2 and 3 pass both, whichever rule runs first.
  const CompiledRule wide = rule(false, "box_width", 80, {});
  const CompiledRule small = rule(true, "area", 10, {});
  std::vector<BlobAccumulator> one = all, other = all;
  apply_filter_chain(one, {wide, small}, pixels);
  apply_filter_chain(other, {small, wide}, pixels);
  EXPECT_EQ(labels_of(one), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(labels_of(other), labels_of(one));
}

// A missing value counts as outside the range. An excluding rule therefore keeps such a blob and
// an including rule drops it, even when the range spans all the angles.
TEST(BlobRules, BlobsWithoutAValueFailEveryRange) {
  const BlobUnits pixels;
  // One pixel has no direction of greatest spread, so its principal angle is absent rather than 0.
  const BlobAccumulator dot = bar(1, 1);
  EXPECT_FALSE(blob_rule_value(Feature::principal_axis_angle, dot).has_value());
  EXPECT_TRUE(blob_rule_holds(rule(false, "principal_axis_angle", -90, 90), dot, pixels));
  EXPECT_FALSE(blob_rule_holds(rule(true, "principal_axis_angle", -90, 90), dot, pixels));
  // A square has no axis either; a bar lies at 0 degrees, a column at 90.
  EXPECT_FALSE(
      blob_rule_value(Feature::principal_axis_angle, blob_of(1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}))
          .has_value());
  EXPECT_DOUBLE_EQ(*blob_rule_value(Feature::principal_axis_angle, bar(1, 5)), 0.0);
  EXPECT_DOUBLE_EQ(
      *blob_rule_value(Feature::principal_axis_angle, blob_of(1, {{0, 0}, {0, 1}, {0, 2}})), 90.0);
  // The secondary axis is perpendicular to the principal one, so a horizontal bar gives 0 + 90 =
  // 90.
  EXPECT_DOUBLE_EQ(*blob_rule_value(Feature::secondary_axis_angle, bar(1, 5)), 90.0);
  // Axes of a unit-square pixel count: a 1 x 4 bar has axes 4 and 1 long.
  EXPECT_NEAR(*blob_rule_value(Feature::major_axis_length, bar(1, 4)), 4 * std::sqrt(16.0 / 12),
              1e-12);
  // The length is 4 * sqrt(variance), with 1/12 added for the extent of a pixel itself. Along the
  // bar the centres 0.5 to 3.5 have variance 1.25, and 1.25 + 1/12 = 16/12. Across it the centres
  // do not vary, which leaves 1/12 and a length of about 1.155.
  EXPECT_NEAR(*blob_rule_value(Feature::minor_axis_length, bar(1, 4)), 4 * std::sqrt(1.0 / 12),
              1e-12);
  EXPECT_FALSE(blob_rule_value(Feature::major_axis_length, dot).has_value());
  EXPECT_FALSE(blob_rule_value(Feature::gray_stddev, dot).has_value());
  // Two diagonal pixels fill 2 of the 4 cells in their 2 x 2 box.
  EXPECT_EQ(*blob_rule_value(Feature::box_fill_ratio, blob_of(1, {{0, 0}, {1, 1}})), 0.5);
  EXPECT_EQ(*blob_rule_value(Feature::euler_number, dot), 1.0);
}

TEST(BlobRules, TouchingTests) {
  const BlobUnits pixels;
  // Both bars start at x = 0, yet just the one whose flag is set counts as touching. The rule
  // reads touching_border and does not work it out from the box, so whoever builds the accumulator
  // must set it.
  BlobAccumulator edge = bar(1, 3), inner = bar(2, 3, 5);
  edge.touching_border = true;
  const CompiledRule keep_touching =
      compile_rule(written(true, {}, {}, {}, "region_border"), 1, BlobGraySource::none).value();
  const CompiledRule drop_touching =
      compile_rule(written(false, {}, {}, {}, "region_border"), 1, BlobGraySource::none).value();
  std::vector<BlobAccumulator> blobs = {edge, inner};
  apply_filter_chain(blobs, {keep_touching}, pixels);
  EXPECT_EQ(labels_of(blobs), (std::vector<std::uint32_t>{1}));
  blobs = {edge, inner};
  apply_filter_chain(blobs, {drop_touching}, pixels);
  EXPECT_EQ(labels_of(blobs), (std::vector<std::uint32_t>{2}));
}

TEST(BlobUnitsTest, ReportedUnits) {
  Image picture;
  picture.mm_per_px = 0.05;
  const BlobUnits calibrated = BlobUnits::of(BlobSource::of(picture));
  // Area scales with the square of the pixel size: 100 * 0.05 * 0.05 = 0.25, with a dimension of
  // length squared.
  const Scalar area = measured_scalar(Feature::area, 100, calibrated, {});
  EXPECT_NEAR(area.value, 0.25, 1e-12);
  EXPECT_TRUE(area.calibrated);
  EXPECT_EQ(area.dim, Dimension{.length = 2});
  // A ratio of two lengths has no unit, so the scale leaves it at 2.5 and it is not marked as
  // calibrated.
  EXPECT_EQ(measured_scalar(Feature::box_aspect_ratio, 2.5, calibrated, {}).value, 2.5);
  EXPECT_FALSE(measured_scalar(Feature::box_aspect_ratio, 2.5, calibrated, {}).calibrated);

  // A class map turned by 30 degrees: an axis at 80 degrees is reported at -70.
  const double c = std::cos(30 * std::numbers::pi / 180), s = std::sin(30 * std::numbers::pi / 180);
  BlobUnits turned;
  // With y pointing down, this matrix turns directions counter-clockwise as seen, which is why
  // rotation() gives +30 and not -30.
  turned.transform = Transform{{{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}}};
  EXPECT_NEAR(turned.rotation(), 30, 1e-9);
  // 80 + 30 = 110 lies beyond 90, and an axis has no front or back, so 180 is taken off to give
  // -70.
  EXPECT_NEAR(measured_scalar(Feature::principal_axis_angle, 80, turned, {}).value, -70, 1e-9);
  // The folded range excludes -90 and includes 90: the sum 60 + 30 stays at 90, while -90 is
  // turned into 90. Each axis direction thus has a single number.
  EXPECT_EQ(rotate_axis_angle(60, 30), 90);
  EXPECT_EQ(rotate_axis_angle(-90, 0), 90);
  // A pure rotation has an area scale of 1, so the moment keeps its size.
  EXPECT_NEAR(measured_scalar(Feature::moment_mu20, 1, turned, {}).value, 1, 1e-12);

  BlobUnits doubled;
  doubled.transform = Transform{{{{2, 0, 0}, {0, 2, 0}, {0, 0, 1}}}};
  // A first moment is area times length, so doubling lengths multiplies it by 4 * 2 = 8.
  EXPECT_EQ(measured_scalar(Feature::moment_m10, 1, doubled, {}).value, 8);
  EXPECT_EQ(feature_point(doubled, {1.5, 2}).point, (Point{3, 4}));
  BlobUnits flat;
  // A bottom row of zeros makes the homogeneous divisor 0, and the mapped point comes out infinite
  // instead of raising an error.
  flat.transform = Transform{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}}};
  EXPECT_TRUE(std::isinf(feature_point(flat, {1, 1}).point.x));
  Region box;
  // The region's shapes are not rewritten; the transform is attached as its pose.
  EXPECT_EQ(place_feature_region(doubled, box).pose, *doubled.transform);

  // Centreline points keep their pixel coordinates and carry the scale beside them, unlike
  // scalars, which are already converted.
  const std::vector<Value> line = centreline_point_values({{1, 1}, {2, 3}}, calibrated);
  ASSERT_EQ(line.size(), 2u);
  EXPECT_EQ(std::get<PointValue>(line[1].variant()).point, (Point{2, 3}));
  EXPECT_EQ(std::get<PointValue>(line[1].variant()).units.mm_per_px, 0.05);
}

// A finished blob as the sort and the records see it.
struct Finished {
  std::uint32_t label;
  // Empty means that no area was measured, which value_of reports as an absence and not as zero.
  // One blob in the sort test holds NaN instead, to cover the other kind of unusable number.
  std::optional<double> area;
  double holes;
  Point centroid;
  bool touching;
};

// The accessor handed to order_blobs and blob_records, which know nothing of Finished itself. Add
// a case here before a test uses another feature, as the default reports it as not measured.
Value value_of(const Finished& b, Feature f) {
  switch (f) {
    case Feature::area:
      return b.area ? Value(Scalar{*b.area, Dimension{.length = 2}}) : absent_none("no area");
    case Feature::number_of_holes:
      return Value(Scalar{b.holes, Dimension{.count = 1}});
    case Feature::centroid:
      return Value(PointValue{b.centroid, {}});
    case Feature::touching_border:
      return Value(b.touching);
    default:
      return absent_none("not measured");
  }
}

std::vector<std::uint32_t> labels_of(const std::vector<Finished>& blobs) {
  std::vector<std::uint32_t> labels;
  for (const auto& b : blobs) labels.push_back(b.label);
  return labels;
}

// Checks the error's context on the way and returns just the root message. The compute list
// matters because a key must name a feature that is being computed.
std::string key_refusal(const std::string& text,
                        std::vector<Feature> compute = {Feature::area, Feature::centroid}) {
  const Result<CompiledSortKey> key = compile_sort_key(SortKey{text, SortOrder::desc}, compute);
  if (key.ok()) return "accepted";
  EXPECT_EQ(key.error().contexts(), (std::vector<std::string>{"in sort.keys"}));
  return key.error().root();
}

TEST(BlobSort, CompileKeys) {
  EXPECT_EQ(
      key_refusal("centroid"),
      "sort.keys sorts on `centroid`, which is a point, and a point has no single order. Sort "
      "on one of its axes: `centroid.x` (left to right, ascending) or `centroid.y` (top to "
      "bottom).");
  EXPECT_EQ(key_refusal("area.x"),
            "sort.keys sorts on `area.x`, but `.x` and `.y` name the axes of a point, and `area` "
            "is not one. Sort on the feature itself.");
  EXPECT_EQ(
      key_refusal("label"),
      "sort.keys sorts on `label`, which `features.compute` does not ask for. A sort key has "
      "to be a computed feature -- add it to features.compute, or sort on one that is there.");
  // The box is listed as computed here so that the key gets past that check and is refused for
  // having no order.
  EXPECT_EQ(
      key_refusal("bounding_box", {Feature::bounding_box}),
      "sort.keys sorts on `bounding_box`, which is a shape, not a number, so it has no order. "
      "Sort on a number it is measured by -- an area, a length, an angle.");
  // The axis suffix is split off before the name is looked up, so the message names
  // `center_of_gravity` without `.x`. The 21 characters compared are enough to tell this refusal
  // from the others.
  EXPECT_EQ(key_refusal("center_of_gravity.x").substr(0, 21), "`center_of_gravity` i");
  // A yes/no feature is a legal key, since sort_key_value maps it to a number.
  EXPECT_EQ(key_refusal("touching_border", {Feature::touching_border}), "accepted");
  const CompiledSortKey x =
      compile_sort_key(SortKey{"centroid.x", SortOrder::asc}, {Feature::centroid}).value();
  EXPECT_EQ(x, (CompiledSortKey{SortAxis::x, Feature::centroid, SortOrder::asc}));
}

TEST(BlobSort, OrdersByKeysWithKeylessBlobsLast) {
  const std::vector<Finished> blobs = {
      {1, 30, 1, {5, 9}, false},           {2, {}, 2, {1, 1}, true},
      {3, 10, 2, {9, 5}, false},           {4, 20, 1, {2, 3}, true},
      {5, std::nan(""), 0, {0, 0}, false}, {6, 40, 2, {3, 2}, false},
  };
  // Sorts a fresh copy each time, so ties fall back to label order and not to the result of an
  // earlier call.
  const auto sorted = [&](std::vector<CompiledSortKey> keys) {
    std::vector<Finished> out = blobs;
    order_blobs(out, keys, value_of);
    return labels_of(out);
  };
  const auto key = [](Feature f, SortOrder o, SortAxis a = SortAxis::none) {
    return CompiledSortKey{a, f, o};
  };
  // Absent and NaN areas come last in both directions, in their previous order.
  EXPECT_EQ(sorted({key(Feature::area, SortOrder::desc)}),
            (std::vector<std::uint32_t>{6, 1, 4, 3, 2, 5}));
  EXPECT_EQ(sorted({key(Feature::area, SortOrder::asc)}),
            (std::vector<std::uint32_t>{3, 4, 1, 6, 2, 5}));
  // More holes first, then the smaller area.
  EXPECT_EQ(
      sorted({key(Feature::number_of_holes, SortOrder::desc), key(Feature::area, SortOrder::asc)}),
      (std::vector<std::uint32_t>{3, 6, 2, 4, 1, 5}));
  EXPECT_EQ(sorted({key(Feature::centroid, SortOrder::asc, SortAxis::y)}),
            (std::vector<std::uint32_t>{5, 2, 6, 4, 3, 1}));
  // Blobs 2 and 4 are true and rank as 1. The other four tie at 0 and keep their previous order,
  // so the sort has to be stable.
  EXPECT_EQ(sorted({key(Feature::touching_border, SortOrder::desc)}),
            (std::vector<std::uint32_t>{2, 4, 1, 3, 5, 6}));
  EXPECT_EQ(sorted({}), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));

  EXPECT_EQ(sort_key_value(Value(true), SortAxis::none), 1.0);
  // Text is given the constant 0, so such blobs tie with one another instead of counting as
  // keyless.
  EXPECT_EQ(sort_key_value(Value(std::string("x")), SortAxis::none), 0.0);
  // Asking a plain number for its x axis gives no key at all.
  EXPECT_FALSE(sort_key_value(Value(Scalar{1, {}, false}), SortAxis::x).has_value());
}

// Returns a reference into the record, so the record must outlive it. Calls can be nested to reach
// a statistic inside a feature's record.
const Value& field(const Value& record, std::string_view name) {
  for (const RecordField& f : std::get<Record>(record.variant()).fields) {
    if (f.name == name) return f.value;
  }
  // Static so that a reference can still be returned when the name is not found; the test is
  // marked as failed and carries on.
  static const Value missing;
  ADD_FAILURE() << "no field " << name;
  return missing;
}

TEST(BlobStats, OneManyAndNoBlobs) {
  const std::vector<Feature> compute = {Feature::area, Feature::touching_border};
  const std::vector<Finished> one = {{1, 12, 0, {}, true}};
  const Value stats = blob_stats_record(blob_records(one, compute, value_of), compute);
  const Value& area = field(stats, "area");
  for (const char* name : {"min", "max", "mean", "sum"}) {
    EXPECT_EQ(field(area, name), Value(Scalar{12, Dimension{.length = 2}})) << name;
  }
  // One value has no spread to speak of, so the result is an absence with a reason and not a zero,
  // which would read as a measured spread.
  EXPECT_EQ(field(area, "stddev"), Value(Absence{AbsentReason::not_applicable,
                                                 "the standard deviation of one occurrence"}));
  EXPECT_EQ(field(stats, "touching_border"),
            Value(Absence{AbsentReason::not_applicable,
                          "`touching_border` is not a quantity to average"}));

  // With no blobs, the sum is absent as well, not 0, and the reason is `none` instead of
  // `not_applicable`.
  const Array none = blob_records(std::vector<Finished>{}, compute, value_of);
  EXPECT_TRUE(none.items.empty());
  const Value empty = blob_stats_record(none, compute);
  for (const char* name : {"min", "max", "mean", "stddev", "sum"}) {
    EXPECT_EQ(field(field(empty, "area"), name),
              Value(Absence{AbsentReason::none, "no blobs were included"}));
  }

  const Value many = blob_statistics({1, 2, 6}, Dimension{.length = 1}, true);
  EXPECT_EQ(field(many, "min"), Value(Scalar{1, Dimension{.length = 1}, true}));
  EXPECT_EQ(field(many, "max"), Value(Scalar{6, Dimension{.length = 1}, true}));
  EXPECT_EQ(field(many, "mean"), Value(Scalar{3, Dimension{.length = 1}, true}));
  EXPECT_EQ(field(many, "sum"), Value(Scalar{9, Dimension{.length = 1}, true}));
  // The mean is 3, the squared deviations are 4 + 1 + 9 = 14, and they are divided by the full
  // count of 3, not by 2.
  EXPECT_NEAR(std::get<Scalar>(field(many, "stddev").variant()).value, std::sqrt(14.0 / 3), 1e-12);

  // Absent values leave the count; the calibrated mark comes from the records.
  Array records = blob_records(std::vector<Finished>{{1, {}, 0, {}, false}, {2, 4, 0, {}, false}},
                               {Feature::area}, value_of);
  EXPECT_EQ(collect_feature_numbers(records, Feature::area), (std::vector<double>{4}));

  const std::vector<TypeField> declared = stats_port_fields(compute);
  ASSERT_EQ(declared.size(), 2u);
  // The declared port types must match what blob_stats_record produces: a feature with a unit gets
  // the five statistics, and the yes/no feature a bare record.
  EXPECT_EQ(declared[0].type, stats_fields_of(Dimension{.length = 2}));
  EXPECT_EQ(declared[1].type, ValueType::record());
  const std::vector<TypeField> fields = blobs_port_fields(compute);
  EXPECT_EQ(fields[1].type.kind, ValueTypeKind::Bool);
}

TEST(BlobHelpers, OutlinesRecordsAndEllipses) {
  const std::vector<int> blobs = {1, 2, 3};
  int walks = 0;
  const auto walk = [&](int b) {
    ++walks;
    return b * 10;
  };
  EXPECT_FALSE(outline_if_needed(blobs, {Feature::area, Feature::centroid}, walk)[0].has_value());
  EXPECT_EQ(walks, 0);
  // Solidity needs the outline, so the callback runs once per blob: three walks, and 3 * 10 = 30
  // for the last. For area and centroid above, the costly walk is skipped and the entry is empty.
  const auto outlines = outline_if_needed(blobs, {Feature::area, Feature::solidity}, walk);
  EXPECT_EQ(walks, 3);
  EXPECT_EQ(outlines[2], 30);
  // Pairing stops at the shorter list, so the third blob, which has no outline, is left out.
  const auto pairs = attach_outlines(blobs, std::vector<int>{7, 8});
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1], (std::pair<int, int>{2, 8}));

  // Names beyond the supplied values are dropped in the same way.
  const Value record = named_record({"a", "b", "c"}, {Value(true), Value(false)});
  EXPECT_EQ(std::get<Record>(record.variant()).fields.size(), 2u);

  // The 4 and 2 are half-axes, so the first point lies at 10 + 4 = 14. Point 16 of 64 is a quarter
  // of the way round, at y = 20 + 2 = 22.
  const std::vector<Point> flat = ellipse_polygon({10, 20}, 4, 2, 0, 0, 64);
  ASSERT_EQ(flat.size(), 64u);
  EXPECT_NEAR(flat[0].x, 14, 1e-12);
  EXPECT_NEAR(flat[16].y, 22, 1e-12);
  const std::vector<Point> upright = ellipse_polygon({10, 20}, 4, 2, 90, 0, 1);
  EXPECT_NEAR(upright[0].x, 10, 1e-12);
  EXPECT_NEAR(upright[0].y, 16, 1e-12) << "counter-clockwise as seen: up the picture";
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
