// The settings record of a blob analysis node as its `params` table is read: the segmentation,
// the search area as written, the clean-up, the measurements, the filter rules, the sort keys and
// the output picture. The reading only converts and refuses what does not fit; the values are
// checked when the node is configured (check_segment and the rule and key compilers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"

namespace velmor::nodes::blob_analysis {

// How object pixels are told from background.
enum class BlobThreshold : std::uint8_t { none = 0, simple = 1, two_levels = 2, auto_level = 3 };
enum class BlobForeground : std::uint8_t { white = 0, black = 1 };
// What counts as one blob.
enum class BlobIdentification : std::uint8_t {
  individual = 0,
  whole_image = 1,
  labeled = 2,
  labeled_touching = 3,
};
// Which pixels the output picture marks; `labels` answers a class map instead.
enum class BlobDraw : std::uint8_t { included = 0, excluded = 1, labels = 2, segmented = 3 };
// Which picture the grey measurements read.
enum class BlobGraySource : std::uint8_t { none = 0, input = 1, binarized = 2, linked = 3 };
enum class SortOrder : std::uint8_t { asc = 0, desc = 1 };

struct Segment {
  BlobThreshold threshold = BlobThreshold::simple;
  double low = 128.0;
  double high = 255.0;
  BlobForeground foreground = BlobForeground::white;
  std::uint32_t connectivity = 8;
  bool show_binary = false;

  friend bool operator==(const Segment&, const Segment&) = default;
};

struct Cleanup {
  bool fill_holes = false;
  bool remove_border_blobs = true;
  BlobIdentification identification = BlobIdentification::individual;

  friend bool operator==(const Cleanup&, const Cleanup&) = default;
};

// The names `features.compute` takes when it is left out.
std::vector<std::string> default_compute();

struct Features {
  std::vector<std::string> compute = default_compute();
  std::uint64_t feret_angles = 8;
  double feret_angle = 0.0;
  BlobGraySource gray_source = BlobGraySource::none;
  std::string gray_image;

  friend bool operator==(const Features&, const Features&) = default;
};

// What one filter rule tests: a range of a measurement, or whether the blob touches the border.
struct Test {
  std::optional<std::string> feature;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::string> touching;

  friend bool operator==(const Test&, const Test&) = default;
};

// One entry of `filter`: `op = "include"` keeps the blobs the test matches, "exclude" removes them.
struct Rule {
  bool include = false;
  Test test;

  friend bool operator==(const Rule&, const Rule&) = default;
};

struct SortKey {
  std::string feature;
  SortOrder order = SortOrder::desc;

  friend bool operator==(const SortKey&, const SortKey&) = default;
};

struct Sort {
  std::vector<SortKey> keys;

  friend bool operator==(const Sort&, const Sort&) = default;
};

struct OutputImage {
  bool enabled = false;
  BlobDraw draw = BlobDraw::included;

  friend bool operator==(const OutputImage&, const OutputImage&) = default;
};

struct Params {
  Segment segment;
  std::optional<toml::Value> region;  // as written; read when the node is configured
  Cleanup cleanup;
  Features features;
  std::optional<std::vector<Rule>> filter;  // absent: the default chain; empty: no rules
  Sort sort;
  OutputImage output_image;

  // Reads the node's `params` table; a refusal names the key path down to the value.
  static Result<Params> deserialize(const toml::Value& value);

  friend bool operator==(const Params&, const Params&) = default;
};

// The chain used when `filter` is left out: exclude blobs of `area` up to 20.
std::vector<Rule> default_filter();

// The rules the node works from: a copy of the rules read.
std::vector<Rule> clone_filter_rules(const std::vector<Rule>& rules);

// The segmentation values configure refuses, in this order: a connectivity other than 4 or 8,
// a `low` or `high` outside 0..255 (or not a number), and an empty `two_levels` band.
Status check_segment(const Segment& segment);

// The readers of the records, for callers that read one table alone.
Result<Segment> read_segment(const toml::Value& value, toml::Source source);
Result<Cleanup> read_cleanup(const toml::Value& value, toml::Source source);
Result<Features> read_features(const toml::Value& value, toml::Source source);
Result<Rule> read_rule(const toml::Value& value, toml::Source source);
Result<std::vector<Rule>> read_filter_list(const toml::Value& value, toml::Source source);
Result<SortKey> read_sort_key(const toml::Value& value, toml::Source source);
Result<Sort> read_sort(const toml::Value& value, toml::Source source);
Result<OutputImage> read_output_image(const toml::Value& value, toml::Source source);
Result<Params> read_params(const toml::Value& value, toml::Source source);

}  // namespace velmor::nodes::blob_analysis
