// The fixture_source node: a fixture, or a list of them, at poses typed into the settings,
// optionally measured from a fixture an earlier node found.
#pragma once

#include <memory>
#include <vector>

#include "graph/node.hpp"

namespace velmor::nodes {

class FixtureSourceNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::vector<Fixture> fixtures_;
  bool has_places_ = false;
  bool has_relative_to_ = false;
};

std::unique_ptr<Node> new_fixture_source_node();

}  // namespace velmor::nodes
