// The stand-in for a node that could not be made, bound or configured: it declares no ports and
// every run fails with the message of why.
#pragma once

#include <string>

#include "graph/node.hpp"

namespace velmor {

class UnconfiguredNode final : public Node {
 public:
  explicit UnconfiguredNode(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }

  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::string message_;
};

}  // namespace velmor
