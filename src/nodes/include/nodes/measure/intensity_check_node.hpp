// The intensity_check node: grey-level statistics of the pixels inside a region, and how many of
// them pass a brightness test (the presence check: a seal brighter than 120 is there or counts
// nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "graph/node.hpp"
#include "nodes/measure/intensity_check_params.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"
#include "value/value.hpp"

namespace velmor::nodes::intensity_check {

// What a successful configure keeps.
struct IntensityCheckState {
  Params params;
  Region region;
};

// The checks of configure, in order, from the node's settings (its wiring left out).
Result<IntensityCheckState> configure_intensity_check(const toml::Value& params);

// Which statistics beyond the average and the counts are worked out.
struct Wanted {
  bool range = true;   // min, max, contrast
  bool stddev = true;  // stddev
};

// The sums of one frame's measurement.
struct Tally {
  std::uint64_t region_pixels = 0;  // N
  std::uint64_t count = 0;          // n: the pixels that passed the test
  double sum = 0.0;
  double min = 0.0;  // with `range` or `stddev` wanted
  double max = 0.0;
  double mean = 0.0;  // Welford's running mean and spread sum
  double m2 = 0.0;
};

// Walks the pixels of the placed region in the picture, row by row, and tallies the values that
// pass the selection.
Tally measure_region(const Frame& picture, const Region& placed, const Params& params,
                     Wanted wanted);

// The nine answers of a tally, in port order; `placed` is the frame's region.
NodeAnswer intensity_answers(const Tally& tally, Wanted wanted, Region placed);

class IntensityCheckNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
  void read_fields(std::span<const std::string> outputs) override;

 private:
  std::optional<IntensityCheckState> state_;
  Wanted wanted_;
};

std::unique_ptr<Node> new_intensity_check_node();

}  // namespace velmor::nodes::intensity_check
