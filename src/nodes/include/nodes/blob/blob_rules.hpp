// The filter rules and sort keys as configure compiles them, and how a compiled rule decides on
// one blob from the sums of its pixel pass.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "nodes/blob/blob_feature.hpp"
#include "nodes/blob/blob_measure.hpp"
#include "nodes/blob/blob_params.hpp"

namespace velmor::nodes::blob_analysis {

// A rule as the run applies it: a range test of a filterable feature, or a border test.
struct CompiledRule {
  bool include = false;
  bool touching = false;  // the border test; the range fields are unused then
  Feature feature = Feature::area;
  std::optional<double> min;
  std::optional<double> max;

  friend bool operator==(const CompiledRule&, const CompiledRule&) = default;
};

// The name the settings readers' side uses for it.
using FilterRule = CompiledRule;

enum class SortAxis : std::uint8_t { x = 0, y = 1, none = 2 };

struct CompiledSortKey {
  SortAxis axis = SortAxis::none;
  Feature feature = Feature::area;
  SortOrder order = SortOrder::desc;

  friend bool operator==(const CompiledSortKey&, const CompiledSortKey&) = default;
};

// The checks of one rule that need nothing but the rule, without any context.
Result<CompiledRule> compile_rule_test(const Rule& rule);

// Passes a success through; wraps a failure in "in filter rule {index + 1}".
Result<CompiledRule> in_filter_rule_context(Result<CompiledRule> compiled, std::size_t index);

// Compiles the rule at `position` (counted from 1) under the node's grey source: the rule's own
// checks under "in filter rule {position}", then the refusal of a grey feature without a source.
Result<CompiledRule> compile_rule(const Rule& rule, std::size_t position,
                                  BlobGraySource gray_source);

// Compiles one sort key against the measurements `compute` lists; refusals under "in sort.keys".
Result<CompiledSortKey> compile_sort_key(const SortKey& key, const std::vector<Feature>& compute);

// The value a range test reads of a filterable feature, in the segmented picture's pixels; none
// where the blob has no such value (no axis, too few pixels).
std::optional<double> blob_rule_value(Feature feature, const BlobAccumulator& blob);

// Whether the rule keeps the blob. On a class map with a transform, lengths, areas and axis
// angles are carried into the sensor picture's units before the range is tested.
bool blob_rule_holds(const CompiledRule& rule, const BlobAccumulator& blob, const BlobUnits& units);

// Keeps, in their order, the blobs for which `keep` says yes.
template <typename Blob, typename Keep>
void retain_blobs(std::vector<Blob>& blobs, Keep&& keep) {
  blobs.erase(
      std::remove_if(blobs.begin(), blobs.end(), [&](const Blob& blob) { return !keep(blob); }),
      blobs.end());
}

// Removes, in place and keeping the order of the rest, every blob the rule does not keep.
// `accumulator_of` gives a blob's pixel-pass record.
template <typename Blob, typename Accumulator>
void apply_filter_rule(std::vector<Blob>& blobs, const CompiledRule& rule, const BlobUnits& units,
                       Accumulator&& accumulator_of) {
  retain_blobs(
      blobs, [&](const Blob& blob) { return blob_rule_holds(rule, accumulator_of(blob), units); });
}

// The rules one after another, each on what the ones before it kept.
void apply_filter_chain(std::vector<BlobAccumulator>& blobs, const std::vector<CompiledRule>& rules,
                        const BlobUnits& units);

}  // namespace velmor::nodes::blob_analysis
