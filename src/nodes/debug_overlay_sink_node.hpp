// The debug_overlay_sink node: draws where a tool looked (a region's outline) and what it found
// (a cross) on the frame, passes the drawing on and writes it to one file, replaced every frame.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "graph/node.hpp"

namespace velmor::nodes {

class DebugOverlaySinkNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::shared_ptr<StateStore> state_;
  std::optional<std::string> path_;
};

std::unique_ptr<Node> new_debug_overlay_sink_node();

}  // namespace velmor::nodes
