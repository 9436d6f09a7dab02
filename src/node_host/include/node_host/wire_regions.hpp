// Regions crossing to and from a plug-in node: the entry sent for each region parameter (its box,
// its pixels as runs, its shapes and its pose this frame) and the two region answers, a region
// parameter by name or shapes drawn in the picture's pixels.
#pragma once

#include <cstdint>
#include <span>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "node_host/wire_values.hpp"
#include "value/geometry_region.hpp"

namespace velmor::node_host {

// The runs of pixels a placed region holds in a picture of `width` x `height`, as
// [y, x_start, x_end] triples (rows ascending, runs left to right), and how many pixels they hold.
struct RegionSpans {
  nlohmann::json spans = nlohmann::json::array();
  std::uint64_t pixels = 0;
};

RegionSpans region_spans(const Region& placed, std::uint32_t width, std::uint32_t height);

// The [op, shape] pairs of a region's shapes as stored, in order.
nlohmann::json region_shapes_json(const Region& region);

// The entry of a placed region parameter: `bounds`, `pixels`, `pose`, `shapes` and `spans`,
// counted against a picture of `width` x `height`.
nlohmann::json region_entry_json(const Region& placed, std::uint32_t width, std::uint32_t height);

// The body of a `region_param` answer: a copy of the placed region parameter it names.
Result<Region> decode_region_param(const nlohmann::json& body,
                                   std::span<const NamedRegion> regions);

// The body of a `shapes` answer: a new region of those shapes, all added, in picture
// coordinates.
Result<Region> decode_region_shapes(const nlohmann::json& body);

}  // namespace velmor::node_host
