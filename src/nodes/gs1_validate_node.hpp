// The gs1_validate node: checks a GS1 element string and hands out its GTIN, lot, serial and
// dates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graph/node.hpp"

namespace velmor::nodes {

struct Gs1Params {
  std::string require = "01";

  friend bool operator==(const Gs1Params&, const Gs1Params&) = default;
};

// Reads the node's `params` without its input wiring; a refusal carries its key path and the
// context "parsing gs1_validate params".
Result<Gs1Params> read_gs1_validate_params(const toml::Value& params);

class Gs1ValidateNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::vector<std::string> required_;
};

std::unique_ptr<Node> new_gs1_validate_node();

}  // namespace velmor::nodes
