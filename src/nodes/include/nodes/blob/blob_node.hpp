// The blob_analysis node: configure reads and checks its settings and declares its ports; each run
// places the search area, builds the grey source, segments the picture or class map and measures
// the blobs.
#pragma once

#include <memory>
#include <optional>

#include "graph/node.hpp"
#include "nodes/blob/blob_pass.hpp"

namespace velmor::nodes::blob_analysis {

// The most directions the sampled Feret widths may use: a twentieth of a degree apart.
inline constexpr std::uint64_t kMaxFeretAngles = 3600;

// What a successful configure keeps.
struct BlobNodeState {
  BlobConfig config;
  std::optional<Region> region;
};

// The checks and compilation of configure, from the node's `params` (its `image` wiring left
// out) to the state it keeps; the first refusal ends it.
Result<BlobNodeState> configure_blob_node(const toml::Value& params);

// The inputs and output ports the configured settings declare.
Result<NodePorts> blob_node_ports(const BlobNodeState& state);

class BlobNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<BlobNodeState> state_;
};

std::unique_ptr<Node> new_blob_analysis_node();

}  // namespace velmor::nodes::blob_analysis
