// The variant_select node: reads a selector (a product id, or a whole number counting along its
// `ids` from one) and asks for that product to be loaded for the next frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/node.hpp"

namespace velmor::nodes {

class VariantSelectNode final : public Node {
 public:
  static inline const NodeTraits kTraits{.gathers = true};
  VariantSelectNode() : Node(kTraits) {}

  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::vector<std::string> ids_;
  std::optional<std::vector<std::string>> declared_;  // none until bound
  VariantCell active_;
  std::shared_ptr<StateStore> state_;
};

std::unique_ptr<Node> new_variant_select_node();

}  // namespace velmor::nodes
