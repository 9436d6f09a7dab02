/*
 * Checks the blob feature catalogue: its size, its names, the types of its values and the
 * membership of four property sets. A feature's enum number serves as its place in the catalogue,
 * counted from 0, so moving or inserting a feature shifts the numbers written in these tests.
 * Names go out through feature_name and come back through parse_feature_name, which refuses an
 * unknown name with an error text instead of guessing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/blob/blob_feature.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

TEST(BlobFeature, NinetyNamesInCatalogueOrderThatReadBack) {
  ASSERT_EQ(all_features().size(), 90u);
  EXPECT_EQ(feature_name(Feature::area), "area");
  EXPECT_EQ(feature_name(static_cast<Feature>(20)), "centreline");
  EXPECT_EQ(feature_name(static_cast<Feature>(49)), "gray_sum_squares");
  EXPECT_EQ(feature_name(static_cast<Feature>(89)), "feret_at_angle_span");
  for (Feature f : all_features()) {
    // Reading back also proves the names unique: if two features shared a name, at least one of
    // them would come back as the other.
    const Result<Feature> read = parse_feature_name(feature_name(f));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), f);
  }
}

TEST(BlobFeature, TypesFollowTheCatalogue) {
  EXPECT_EQ(feature_value_type(Feature::area), ValueType::f32(Dimension{.length = 2}));
  // A first-order moment sums a coordinate over an area, so its length power is 1 + 2 = 3; a
  // second-order one has 2 + 2 = 4.
  EXPECT_EQ(feature_value_type(Feature::moment_m10), ValueType::f32(Dimension{.length = 3}));
  EXPECT_EQ(feature_value_type(Feature::moment_mu02), ValueType::f32(Dimension{.length = 4}));
  EXPECT_EQ(feature_value_type(Feature::gray_sum),
            ValueType::f32(Dimension{.intensity = 1, .count = 1}));
  EXPECT_EQ(feature_value_type(Feature::gray_sum_squares),
            ValueType::f32(Dimension{.intensity = 2, .count = 1}));
  EXPECT_EQ(feature_value_type(Feature::feret_perpendicular_to_max),
            ValueType::f32(Dimension{.length = 1}));
  EXPECT_EQ(feature_value_type(Feature::hu_7), ValueType::f32());
  EXPECT_EQ(feature_value_type(Feature::touching_border).kind, ValueTypeKind::Bool);
  EXPECT_EQ(feature_value_type(Feature::fixture).kind, ValueTypeKind::Fixture);
  EXPECT_EQ(feature_value_type(Feature::centreline),
            ValueType::array(ValueType::of(ValueTypeKind::Point)));
  EXPECT_EQ(value_type_name(feature_value_type(Feature::centroid)), "point");
  const ValueType& line = feature_value_type(Feature::feret_min_span);
  ASSERT_EQ(line.fields.size(), 2u);
  EXPECT_EQ(line.fields[0].name, "start_position");
  EXPECT_EQ(line.fields[1].name, "end_position");
  const ValueType& contacts = feature_value_type(Feature::contact_points);
  ASSERT_EQ(contacts.fields.size(), 8u);
  EXPECT_EQ(contacts.fields[0].name, "top_left");
  EXPECT_EQ(contacts.fields[7].name, "left_top");
}

TEST(BlobFeature, TheFourSets) {
  std::vector<int> filterable, outline, grey, second;
  for (Feature f : all_features()) {
    const int n = static_cast<int>(f);
    if (feature_filterable(f)) filterable.push_back(n);
    if (feature_needs_outline(f)) outline.push_back(n);
    if (feature_is_grey(f)) grey.push_back(n);
    if (feature_is_second_pass(f)) second.push_back(n);
  }
  EXPECT_EQ(filterable, (std::vector<int>{0,  3,  4,  7,  8,  10, 13, 14, 15, 31, 32, 33,
                                          34, 35, 36, 37, 38, 39, 40, 41, 44, 45, 46, 49}));
  // These 15 and the run 70..89 make 35 outline features.
  std::vector<int> expected_outline = {5, 6, 17, 18, 19, 22, 23, 24, 25, 26, 27, 28, 29, 30, 47};
  for (int n = 70; n <= 89; ++n) expected_outline.push_back(n);
  EXPECT_EQ(outline, expected_outline);
  EXPECT_EQ(grey, (std::vector<int>{31, 32, 33, 34, 35, 48, 49}));
  // The features are visited in ascending number, so 20 entries running from 50 to 69 can only be
  // the whole range.
  ASSERT_EQ(second.size(), 20u);
  EXPECT_EQ(second.front(), 50);
  EXPECT_EQ(second.back(), 69);

  const std::vector<std::string> names = filterable_feature_names();
  ASSERT_EQ(names.size(), 24u);
  EXPECT_EQ(names[0], "`area`");
  // Index 3 counts filterable features only; in the catalogue this one is number 7.
  EXPECT_EQ(names[3], "`number_of_holes`");
  EXPECT_EQ(names[23], "`gray_sum_squares`");
  // Thirty characters end inside `touching_border`: 8 for the first name with its separator, 9 for
  // the second, 13 of the third.
  EXPECT_EQ(filterable_names_text().substr(0, 30), "`area`, `label`, `touching_bor");
}

TEST(BlobFeature, OtherToolsNamesAndUnknownNamesAreRefused) {
  const Result<Feature> alias = parse_feature_name("center_of_gravity_x");
  ASSERT_FALSE(alias.ok());
  EXPECT_EQ(alias.error().root(),
            "`center_of_gravity_x` is another vision tool's name for it; here it is `centroid`");
  const Result<Feature> first = parse_feature_name("first_point");
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().root(),
            "`first_point` is another vision tool's name for it; here it is `first_pixel`");
  // Names are matched with their case, so a capital letter is enough to be unknown.
  const Result<Feature> unknown = parse_feature_name("Area");
  ASSERT_FALSE(unknown.ok());
  const std::string& text = unknown.error().root();
  // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("`Area` is not a blob feature. The catalogue is: area, centroid, "
                       "bounding_box, label,",
                       0),
            0u);
  EXPECT_NE(text.find("feret_min_span, feret_at_angle_span"), std::string::npos);
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
