// What the blob pass does with the kept blobs once they are measured: orders them by the sort
// keys, turns each into the record of the `blobs` port, summarises every measurement into the
// `stats` record, and declares the fields of those two ports. The blob type is the caller's; the
// value of a measurement for a blob comes from a callable `Value(const Blob&, Feature)`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nodes/blob/blob_feature.hpp"
#include "nodes/blob/blob_rules.hpp"
#include "value/value.hpp"

namespace velmor::nodes::blob_analysis {

// A blob with its sort value for the current key; a blob without a value has `has_value` false.
template <typename Blob>
struct SortItem {
  bool has_value = false;
  double value = 0;
  Blob blob;
};

// A measurement's value reduced to a sort key: with an axis, the point's x or y; without, a
// number itself and yes or no as 1 or 0. An absent value, a point without an axis, and a number
// that is not a number (NaN) give no key; any other kind of value gives 0.
std::optional<double> sort_key_value(const Value& value, SortAxis axis);

// The blobs each paired with its key value, in order.
template <typename Blob, typename ValueOf>
std::vector<SortItem<Blob>> decorate_with_sort_value(std::vector<Blob> blobs,
                                                     const CompiledSortKey& key,
                                                     ValueOf&& value_of) {
  std::vector<SortItem<Blob>> items;
  items.reserve(blobs.size());
  for (Blob& blob : blobs) {
    const std::optional<double> v = sort_key_value(value_of(blob, key.feature), key.axis);
    items.push_back(SortItem<Blob>{v.has_value(), v.value_or(0.0), std::move(blob)});
  }
  return items;
}

// A stable sort of the items: those with a value first, by increasing value for `asc` and by
// decreasing value for `desc`; equal values, and the items without one, keep their order.
template <typename Blob>
void sort_blobs(std::vector<SortItem<Blob>>& items, SortOrder order) {
  const bool ascending = order == SortOrder::asc;
  std::stable_sort(items.begin(), items.end(),
                   [ascending](const SortItem<Blob>& a, const SortItem<Blob>& b) {
                     if (a.has_value != b.has_value) return a.has_value;
                     if (!a.has_value) return false;
                     return ascending ? a.value < b.value : a.value > b.value;
                   });
}

// The blobs in the items' order.
template <typename Blob>
std::vector<Blob> strip_sort_values(std::vector<SortItem<Blob>> items) {
  std::vector<Blob> blobs;
  blobs.reserve(items.size());
  for (SortItem<Blob>& item : items) blobs.push_back(std::move(item.blob));
  return blobs;
}

// One stable pass per key from the last to the first, so the first key decides and each later
// key orders only what ties on the keys before it.
template <typename Blob, typename ValueOf>
void order_blobs(std::vector<Blob>& blobs, const std::vector<CompiledSortKey>& keys,
                 ValueOf&& value_of) {
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    auto items = decorate_with_sort_value(std::move(blobs), *key, value_of);
    sort_blobs(items, key->order);
    blobs = strip_sort_values(std::move(items));
  }
}

// A record pairing `names` with `values` in order, as many fields as the shorter list holds.
Value named_record(const std::vector<std::string>& names, std::vector<Value> values);

// One record per blob, in order, with one field per measurement of `compute`.
template <typename Blob, typename ValueOf>
Array blob_records(const std::vector<Blob>& blobs, const std::vector<Feature>& compute,
                   ValueOf&& value_of) {
  Array records;
  records.items.reserve(blobs.size());
  for (const Blob& blob : blobs) {
    Record record;
    record.fields.reserve(compute.size());
    for (Feature f : compute) {
      record.fields.push_back(RecordField{std::string(feature_name(f)), value_of(blob, f)});
    }
    records.items.emplace_back(std::move(record));
  }
  return records;
}

// The numbers the records hold in the field of `feature`, in record order; a field that holds no
// number adds nothing.
std::vector<double> collect_feature_numbers(const Array& records, Feature feature);

// min, max, mean, stddev and sum of the values, each of `dim` and marked `calibrated`; with no
// value every field is absent ("no blobs were included"), with one the deviation is.
Value blob_statistics(const std::vector<double>& values, Dimension dim, bool calibrated);

// The `stats` record: one field per measurement of `compute`, the statistics of a number and an
// absent field (not applicable) for anything else.
Value blob_stats_record(const Array& records, const std::vector<Feature>& compute);

// The declared fields of the statistics of a number of `dim`.
ValueType stats_fields_of(Dimension dim);

// The fields of each `blobs` record, and of the `stats` record.
std::vector<TypeField> blobs_port_fields(const std::vector<Feature>& compute);
std::vector<TypeField> stats_port_fields(const std::vector<Feature>& compute);

// For each blob the outline `walk(blob)` gives when `compute` holds a measurement read from the
// outline; otherwise an empty entry for every blob.
template <typename Blob, typename Walk>
auto outline_if_needed(const std::vector<Blob>& blobs, const std::vector<Feature>& compute,
                       Walk&& walk) {
  using Outline = decltype(walk(blobs.front()));
  std::vector<std::optional<Outline>> outlines(blobs.size());
  const bool needed = std::any_of(compute.begin(), compute.end(), feature_needs_outline);
  if (!needed) return outlines;
  for (std::size_t i = 0; i < blobs.size(); ++i) outlines[i] = walk(blobs[i]);
  return outlines;
}

// Pairs the i-th blob with the i-th outline entry, as many pairs as the shorter list holds.
template <typename Blob, typename Outline>
std::vector<std::pair<Blob, Outline>> attach_outlines(std::vector<Blob> blobs,
                                                      std::vector<Outline> outlines) {
  std::vector<std::pair<Blob, Outline>> pairs;
  const std::size_t n = std::min(blobs.size(), outlines.size());
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    pairs.emplace_back(std::move(blobs[i]), std::move(outlines[i]));
  return pairs;
}

// The vertices [first, last) of the 64-vertex ellipse about `centre` with semi-axes a along the
// direction `angle` (degrees counter-clockwise as the picture shows it) and b across it.
std::vector<Point> ellipse_polygon(Point centre, double a, double b, double angle,
                                   std::size_t first, std::size_t last);

// A centre line's points as the node reports them (each through feature_point).
std::vector<Value> centreline_point_values(const std::vector<Point>& points,
                                           const BlobUnits& units);

}  // namespace velmor::nodes::blob_analysis
