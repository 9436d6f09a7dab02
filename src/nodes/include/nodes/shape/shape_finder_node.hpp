// The shape_finder node: circles (holes, bores, bosses) and straight edges of a size the user
// gives, found among the edge points of a search region, each reported with its place, size,
// direction, coverage, fit error, outline and a fixture later nodes can hang their regions on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "graph/node.hpp"
#include "nodes/shape/shape_finder_params.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::nodes::shape_finder {

// The most shapes one node looks for: each one declares six ports.
constexpr std::uint32_t kMaxCount = 1000;

// The variance, in square pixels, of the blur the edge extraction applies at a smoothness
// percentage: a box of 2k + 1 pixels passed twice, plus the spread of one pixel's area.
double smoothing_variance(double smoothness);

// What a successful configure keeps.
struct ShapeFinderState {
  Params params;
  Region region;
};

// The checks of configure, in order, from the node's settings (its wiring left out).
Result<ShapeFinderState> configure_shape_finder(const toml::Value& params);

// The finds in the placed region of the picture, in ranked order.
Result<std::vector<FoundShape>> find_shapes(const Image& picture, const Region& placed,
                                            const Params& params);

// The `occurrences` record of one find.
Value shape_occurrence_record(const FoundShape& find, const Image& picture);

class ShapeFinderNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<ShapeFinderState> state_;
};

std::unique_ptr<Node> new_shape_finder_node();

}  // namespace velmor::nodes::shape_finder
