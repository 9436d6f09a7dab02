/*
 * A node that configures with no ports and answers each run with its stored message as an error.
 */
#include "graph/node_unconfigured.hpp"

namespace velmor {

Result<NodePorts> UnconfiguredNode::configure(const toml::Value&) {
  return NodePorts{};
}

Result<NodeAnswer> UnconfiguredNode::run(const NodeInputs&) {
  return Error(message_);
}

}  // namespace velmor
