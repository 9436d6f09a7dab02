/*
 * Covers the way from TOML text to a Params value and then the separate check of its segment
 * settings. Deserializing decides the shape: which keys exist, what types they take and what an
 * omitted one becomes. Ranges and combinations are left to check_segment, so a value can be read
 * successfully and still be refused there. Errors are compared by their key path and by parts of
 * their text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "node_test_support.hpp"
#include "nodes/blob/blob_params.hpp"

namespace velmor::nodes::blob_analysis {
namespace {

Result<Params> read(std::string_view text) {
  return Params::deserialize(params(text));
}

// Joins the keys from the outermost inwards, so `segment` and `low` become "segment.low". An error
// at the top level gives an empty text. Positions in a list don't appear: a bad `op` in a filter
// rule is just "filter.op".
std::string path_of(const Error& error) {
  std::string path;
  for (const std::string& key : error.key_path()) path += (path.empty() ? "" : ".") + key;
  return path;
}

TEST(BlobParams, AnEmptyTableHoldsEveryDefault) {
  const Result<Params> read_back = read("");
  ASSERT_TRUE(read_back.ok()) << read_back.error().root();
  const Params& p = read_back.value();
  // Comparing with a default-constructed Segment ties the two sources of defaults together; the
  // lines after it pin the actual values.
  EXPECT_EQ(p.segment, Segment{});
  EXPECT_EQ(p.segment.threshold, BlobThreshold::simple);
  EXPECT_EQ(p.segment.low, 128.0);
  EXPECT_EQ(p.segment.high, 255.0);
  EXPECT_EQ(p.segment.connectivity, 8u);
  EXPECT_TRUE(p.cleanup.remove_border_blobs);
  EXPECT_FALSE(p.cleanup.fill_holes);
  EXPECT_EQ(p.cleanup.identification, BlobIdentification::individual);
  EXPECT_EQ(p.features.compute, (std::vector<std::string>{"area", "centroid"}));
  EXPECT_EQ(p.features.feret_angles, 8u);
  EXPECT_EQ(p.features.gray_source, BlobGraySource::none);
  EXPECT_TRUE(p.features.gray_image.empty());
  // An omitted filter stays unset instead of being filled with the default rule, so it can be told
  // apart from an empty one. The rule itself comes from default_filter().
  EXPECT_FALSE(p.filter.has_value());
  EXPECT_FALSE(p.region.has_value());
  EXPECT_TRUE(p.sort.keys.empty());
  EXPECT_FALSE(p.output_image.enabled);
  EXPECT_EQ(p.output_image.draw, BlobDraw::included);
  ASSERT_EQ(default_filter().size(), 1u);
  EXPECT_FALSE(default_filter()[0].include);
  EXPECT_EQ(default_filter()[0].test.feature, "area");
  EXPECT_EQ(default_filter()[0].test.max, 20.0);
  EXPECT_FALSE(default_filter()[0].test.min.has_value());
}

TEST(BlobParams, ReadsEveryFormOfItsValues) {
  // A record may be a table, or a list that gives its fields in declaration order: the features
  // list is compute, feret_angles, feret_angle, gray_source, gray_image. An enum may be a text, or
  // a table whose single key is the variant with an empty value. In a table the order of keys
  // doesn't matter, as the first filter rule shows.
  const Result<Params> read_back = read(R"(
    segment = { low = 100, high = nan, threshold = { two_levels = {} }, connectivity = 4 }
    cleanup.identification = "labeled_touching"
    features = [["area", "label"], 3, 90, "linked", "prep.image"]
    filter = [{ feature = "area", op = "include", min = 5 }, ["exclude", "label", 1.5]]
    sort.keys = [{ feature = "area" }, ["centroid.x", "asc"]]
    output_image = [true, { labels = [] }]
    region = 5
  )");
  ASSERT_TRUE(read_back.ok()) << read_back.error().root();
  const Params& p = read_back.value();
  EXPECT_EQ(p.segment.low, 100.0);
  // NaN differs from itself, so it can't be tested by equality. Reading accepts it; check_segment
  // is what refuses it.
  EXPECT_TRUE(std::isnan(p.segment.high));
  EXPECT_EQ(p.segment.threshold, BlobThreshold::two_levels);
  EXPECT_EQ(p.segment.connectivity, 4u);
  EXPECT_EQ(p.cleanup.identification, BlobIdentification::labeled_touching);
  EXPECT_EQ(p.features.compute, (std::vector<std::string>{"area", "label"}));
  EXPECT_EQ(p.features.feret_angles, 3u);
  EXPECT_EQ(p.features.feret_angle, 90.0);
  EXPECT_EQ(p.features.gray_source, BlobGraySource::linked);
  ASSERT_TRUE(p.filter.has_value());
  ASSERT_EQ(p.filter->size(), 2u);
  EXPECT_TRUE((*p.filter)[0].include);
  EXPECT_EQ((*p.filter)[0].test.min, 5.0);
  EXPECT_FALSE((*p.filter)[1].include);
  EXPECT_EQ((*p.filter)[1].test.feature, "label");
  // In list form a rule is op, feature, min, so the third entry is the lower limit.
  EXPECT_EQ((*p.filter)[1].test.min, 1.5);
  ASSERT_EQ(p.sort.keys.size(), 2u);
  // The first key gives no order, and an omitted order means descending.
  EXPECT_EQ(p.sort.keys[0].order, SortOrder::desc);
  EXPECT_EQ(p.sort.keys[1].feature, "centroid.x");
  EXPECT_EQ(p.sort.keys[1].order, SortOrder::asc);
  EXPECT_TRUE(p.output_image.enabled);
  EXPECT_EQ(p.output_image.draw, BlobDraw::labels);
  ASSERT_TRUE(p.region.has_value());
  // The region is kept as the raw TOML value, so even a bare number is accepted at this stage;
  // blob_analysis parses it when it is configured.
  EXPECT_TRUE(p.region->is_integer());
}

TEST(BlobParams, AnEmptyFilterIsNoRuleAtAll) {
  const Result<Params> read_back = read("filter = []");
  ASSERT_TRUE(read_back.ok());
  // The value must be present yet empty. Unset would bring in the default rule and drop small
  // blobs.
  ASSERT_TRUE(read_back.value().filter.has_value());
  EXPECT_TRUE(read_back.value().filter->empty());
}

// One text that must be refused, with what its error has to say. The parts are searched for
// separately, so wording between them may change.
struct Refusal {
  const char* text;
  const char* path;  // the key path down to the failing value (an unknown key: its table)
  std::vector<const char*> says;  // parts of the message
};

TEST(BlobParams, RefusesWhatDoesNotFitNamingWhereAndWhat) {
  // Types are strict: 8.0 is no integer and gives "invalid type", while -4 is an integer outside
  // the unsigned range and gives "invalid value". Variant names must match in case and spelling.
  // An unknown or missing key is reported at the table around it, because there is no value to
  // point to. When both `low` and `connectivity` are wrong, the error names `connectivity`,
  // although `low` is written first.
  const std::vector<Refusal> cases = {
      {"threshold = 'auto'",
       "",
       {"unknown field `threshold`",
        "`segment`, `region`, `cleanup`, `features`, `filter`, `sort`, `output_image`"}},
      {"segment.low = '100'", "segment.low", {"invalid type", "string \"100\""}},
      {"segment.connectivity = 8.0", "segment.connectivity", {"invalid type", "u32"}},
      {"segment.connectivity = -4", "segment.connectivity", {"invalid value", "-4"}},
      {"segment = { low = 'x', connectivity = 'y' }", "segment.connectivity", {"invalid type"}},
      {"segment.threshold = 'Auto'",
       "segment.threshold",
       {"unknown variant `Auto`", "`none`, `simple`, `two_levels`, `auto`"}},
      {"segment.threshold = 'two-levels'", "segment.threshold", {"`two-levels`"}},
      {"segment.threshold = { auto = {}, simple = {} }", "segment.threshold", {"exactly 1"}},
      {"segment.minimum = 1",
       "segment",
       {"`threshold`, `low`, `high`, `foreground`, `connectivity`, `show_binary`"}},
      {"segment = 'auto'", "segment", {"Segment"}},
      {"cleanup = 3", "cleanup", {"Cleanup"}},
      {"cleanup.identification = 'labelled'",
       "cleanup.identification",
       {"`individual`, `whole_image`, `labeled`, `labeled_touching`"}},
      {"output_image = 'yes'", "output_image", {"OutputImage"}},
      {"output_image.draw = 'all'",
       "output_image.draw",
       {"`included`, `excluded`, `labels`, `segmented`"}},
      {"features = 1", "features", {"Features"}},
      {"features.gray_source = 'Input'",
       "features.gray_source",
       {"`none`, `input`, `binarized`, `linked`"}},
      {"features.feret_angles = 8.0", "features.feret_angles", {"invalid type"}},
      {"features.feret_angles = -1", "features.feret_angles", {"invalid value"}},
      {"features.colour = 1",
       "features",
       {"`compute`, `feret_angles`, `feret_angle`, `gray_source`, `gray_image`"}},
      {"features.compute = 'area'", "features.compute", {"invalid type"}},
      {"filter = { op = 'exclude', feature = 'area', max = 20 }", "filter", {"invalid type"}},
      {"filter = [3]", "filter", {"Rule"}},
      {"filter = [{ op = 'remove' }]", "filter.op", {"`remove`", "`exclude` or `include`"}},
      {"filter = [{ op = 1 }]", "filter.op", {"`exclude` or `include`"}},
      {"filter = [{ feature = 'area', max = 2 }]", "filter", {"missing field `op`"}},
      {"filter = [{ op = 'include', minimum = 2 }]",
       "filter",
       {"`feature`, `min`, `max`, `touching`"}},
      {"filter = [{ op = 'include', max = 'big' }]", "filter.max", {"invalid type"}},
      {"sort = 2", "sort", {"Sort"}},
      {"sort = { keys = [], direction = 'asc' }", "sort", {"expected `keys`"}},
      {"sort.keys = [{ order = 'asc' }]", "sort.keys", {"missing field `feature`"}},
      {"sort.keys = [{ feature = 'area', order = 'up' }]", "sort.keys.order", {"`asc` or `desc`"}},
      {"sort.keys = [3]", "sort.keys", {"SortKey"}},
      {"sort.keys = [['area', 'asc', 'x']]", "sort.keys", {"invalid length 3"}},
  };
  for (const Refusal& c : cases) {
    // Adds the case's text to a failure message, since the cases share the same assertions.
    SCOPED_TRACE(c.text);
    const Result<Params> read_back = read(c.text);
    ASSERT_FALSE(read_back.ok());
    EXPECT_EQ(read_back.error().kind(), ErrorKind::TomlRecord);
    EXPECT_EQ(path_of(read_back.error()), c.path);
    for (const char* part : c.says) {
      EXPECT_NE(read_back.error().root().find(part), std::string::npos) << read_back.error().root();
    }
  }
}

TEST(BlobParams, ParamsThatAreNoTableNameTheRecord) {
  // A bare number has no key to blame, so the message has to name the record it was meant to fill.
  const Result<Params> read_back = Params::deserialize(toml::Value::integer(3));
  ASSERT_FALSE(read_back.ok());
  EXPECT_NE(read_back.error().root().find("Params"), std::string::npos);
}

TEST(BlobParams, SegmentChecksInOrderWithTheirTexts) {
  struct Case {
    Segment segment;
    const char* says;  // empty: accepted
  };
  const auto seg = [](BlobThreshold t, double low, double high, std::uint32_t connectivity) {
    Segment s;
    s.threshold = t;
    s.low = low;
    s.high = high;
    s.connectivity = connectivity;
    return s;
  };
  // The first case breaks both the connectivity and the range, and the connectivity is what gets
  // reported. The range applies even with thresholding off, takes fractions such as 12.5 and
  // includes both 0 and 255. The order of `low` and `high` matters only for two_levels: 200 and
  // 100 pass with a simple threshold.
  const std::vector<Case> cases = {
      {seg(BlobThreshold::simple, 300, 900, 6),
       "segment.connectivity is 8 or 4; got 6. Four is for blobs separated by thin diagonal lines "
       "-- with eight, a one-pixel diagonal touch joins them."},
      {seg(BlobThreshold::none, 300, 255, 8),
       "a threshold is a grey level in 0..255; got low = 300, high = 255"},
      {seg(BlobThreshold::simple, 12.5, NAN, 4),
       "a threshold is a grey level in 0..255; got low = 12.5, high = NaN"},
      {seg(BlobThreshold::two_levels, 200, 100, 8),
       "two_levels keeps the band between `low` and `high`, and 200 is not below 100 -- so the "
       "band is empty and every frame reports no blobs."},
      {seg(BlobThreshold::two_levels, 128, 128, 8),
       "two_levels keeps the band between `low` and `high`, and 128 is not below 128 -- so the "
       "band is empty and every frame reports no blobs."},
      {seg(BlobThreshold::simple, 200, 100, 8), ""},
      {seg(BlobThreshold::two_levels, 0, 255, 4), ""},
  };
  for (const Case& c : cases) {
    const Status checked = check_segment(c.segment);
    // Accepted and refused cases share one table, and an empty text marks the accepted ones.
    if (std::string(c.says).empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error().root();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error().root(), c.says);
    }
  }
}

}  // namespace
}  // namespace velmor::nodes::blob_analysis
