// The pattern_match node: finds its taught models in a frame by normalised grey-level
// correlation, turned or not, reports every occurrence best first and gives the best as a
// fixture for other nodes' regions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/node.hpp"
#include "nodes/pattern/pattern_match_params.hpp"
#include "nodes/pattern/pattern_templates.hpp"
#include "value/geometry_region.hpp"

namespace velmor::nodes::pattern_match {

// One configured model with the templates it keeps between frames.
struct Model {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  imaging::ModelPictures pictures;  // grey picture, mask, reference point, level count
  double centre_dx = 0;             // from the reference point to the model's centre
  double centre_dy = 0;
  std::vector<std::string> warnings;
  TemplateStore templates;
};

// The angle offsets an angle search tries (0, then step upward, then step downward), or the
// refusal of a search that cannot be made or is too long.
Result<std::vector<double>> angle_offsets(const AngleSearch& angle);

class PatternMatchNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  struct Configuration {
    Params params;
    std::optional<Region> region;
    std::vector<double> offsets;
    std::vector<Model> models;
  };
  const std::optional<Configuration>& configuration() const { return config_; }
  // The most bytes the models' template sets may hold together before older sets are dropped.
  void set_template_memory_limit(std::size_t bytes) { memory_limit_ = bytes; }

 private:
  std::optional<Configuration> config_;
  std::size_t memory_limit_ = kTemplateMemoryLimit;
};

std::unique_ptr<Node> new_pattern_match_node();

}  // namespace velmor::nodes::pattern_match
