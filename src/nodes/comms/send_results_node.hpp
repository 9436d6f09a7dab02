// The `send_results` node: answers the request its trigger took, every field, then whether the
// answer can be believed. A design run talks to nobody and says what it would have sent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comms/link.hpp"
#include "comms/shared_link.hpp"
#include "graph/node.hpp"

namespace velmor::nodes {

class SendResultsNode final : public Node {
 public:
  SendResultsNode();

  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  std::optional<LoadProblem> load_problem() const override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::vector<comms::LinkField> fields_;
  std::string declarer_;
  std::optional<NodeContext> context_;
  std::shared_ptr<comms::SharedLink> link_;
  bool trust_given_ = false;
};

std::unique_ptr<Node> new_send_results_node();

}  // namespace velmor::nodes
