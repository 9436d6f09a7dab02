// The fixture_source node: a fixture, or a list of them, at poses typed into the settings,
// optionally measured from a fixture an earlier node found.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/node.hpp"
#include "nodes/fixture_places.hpp"

namespace velmor::nodes {

struct FixtureParams {
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> angle;
  bool ambiguous = false;
  std::vector<Place> places;
  std::optional<std::string> relative_to;

  friend bool operator==(const FixtureParams&, const FixtureParams&) = default;
};

// Reads the node's `params`; a refusal carries its key path and the context "parsing
// fixture_source params".
Result<FixtureParams> read_fixture_source_params(const toml::Value& params);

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
