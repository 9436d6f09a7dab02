// The `trigger` node at the head of a flow: online it waits for the line to ask and hands on the
// request's fields; in a design run it hands on each field's design value instead.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comms/link.hpp"
#include "comms/shared_link.hpp"
#include "graph/node.hpp"

namespace velmor::nodes {

class TriggerNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  std::optional<LoadProblem> load_problem() const override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;
  void end_frame() override;

 private:
  bool online() const { return context_ && context_->online; }

  std::vector<comms::LinkField> fields_;
  std::vector<std::optional<comms::LinkValue>> design_;
  std::string name_;
  std::optional<NodeContext> context_;
  std::shared_ptr<comms::SharedLink> link_;
};

std::unique_ptr<Node> new_trigger_node();

}  // namespace velmor::nodes
