// The seven_segment node: reads the number on an LED or LCD seven-segment display in a region,
// as text, as a number and, for a gauge, as a length in millimetres.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "nodes/seven_segment/seven_segment_params.hpp"
#include "nodes/seven_segment/seven_segment_read.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes::seven_segment {

// What a successful configure keeps: replaced as a whole, never in part.
struct SevenSegmentState {
  Params params;
  Region region;
};

// The node's answer, all seven ports in order, from one reading and its placed region.
NodeAnswer reading_answer(const DisplayReading& reading, const Region& placed,
                          const Params& params);

class SevenSegmentNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  // The configured state; none before the first configure that succeeded.
  const std::optional<SevenSegmentState>& state() const { return state_; }

 private:
  std::optional<SevenSegmentState> state_;
};

std::unique_ptr<Node> new_seven_segment_node();

}  // namespace velmor::nodes::seven_segment
