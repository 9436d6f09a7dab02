// The blob measurement pass: one pass over the label picture filling every blob's accumulator,
// holes and border contact, the filter chain, the second-pass moments, centre lines and outlines
// of the kept blobs where the chosen measurements need them, the sort, the records, the
// statistics and the node's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "graph/node_inputs.hpp"
#include "nodes/blob/blob_measure.hpp"
#include "nodes/blob/blob_outline.hpp"
#include "nodes/blob/blob_params.hpp"
#include "nodes/blob/blob_rules.hpp"
#include "nodes/blob/blob_segment.hpp"
#include "nodes/blob/blob_shape.hpp"
#include "value/value.hpp"

namespace velmor::nodes::blob_analysis {

// The grey source of a run: one level per pixel of the segmented picture, in rows, as bytes (a
// picture's grey levels) or as a class map's indices; neither when there is no grey source.
struct GreyLevels {
  std::span<const std::uint8_t> bytes;
  std::span<const std::uint16_t> classes;

  bool present() const { return !bytes.empty() || !classes.empty(); }
};

// One accumulator per label 1..count (entry k - 1 for label k) from one pass in reading order.
std::vector<BlobAccumulator> accumulate_blobs(const LabelPicture& picture, std::uint32_t count,
                                              const GreyLevels& grey = {});

// Adds each hole of the picture's blobs to the blob that owns it: holes are the background the
// picture's edge cannot reach in the neighbourhood complementary to `connectivity`, each owned by
// the first blob next to its first pixel.
void count_blob_holes(const LabelPicture& picture, std::uint32_t connectivity,
                      std::vector<BlobAccumulator>& blobs);

// The second-pass moments about each kept blob's centroid, and its intercept counts. `kept` holds
// one flag per label (index 0 unused).
void measure_moments(const LabelPicture& picture, const std::vector<bool>& kept,
                     std::vector<BlobAccumulator>& blobs);

// What a measurement is evaluated with, besides the blob.
struct FeatureContext {
  const BlobUnits* units = nullptr;
  const Features* features = nullptr;
  bool has_grey = false;
};

// The value of one measurement of one blob as the node reports it, or its absence. `cache`, when
// given, keeps what the blob's shape measurements share between calls.
Value evaluate_blob_feature(Feature feature, const BlobAccumulator& blob,
                            const BlobOutline* outline, const FeatureContext& context,
                            ShapeCache* cache = nullptr);

// The configured node as the pass reads it.
struct BlobConfig {
  Params params;
  std::vector<Feature> measurements;
  std::vector<CompiledRule> rules;
  std::vector<CompiledSortKey> sort_keys;
};

// The node's answers in port order, from its segmentation. `grey` is present when a grey
// measurement is computed.
std::vector<NamedValue> measure_blobs(const BlobSegmentation& segmentation,
                                      const BlobSource& source, const GreyLevels& grey,
                                      const BlobConfig& config);

}  // namespace velmor::nodes::blob_analysis
