// The cnn node: a trained network shown one region of the picture, answering a class, a class
// map, objects or an anomaly map by what the network says it does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph/node.hpp"
#include "nodes/cnn/cnn_model.hpp"

namespace velmor::nodes {
namespace cnn {

enum class CnnEngine { cpu_only, gpu_preferred, gpu_required };

struct ModelSpec {
  std::string file;

  friend bool operator==(const ModelSpec&, const ModelSpec&) = default;
};

struct Run {
  double score_threshold = 0.6;
  double timeout_ms = 0;
  double overlap = 0.5;

  friend bool operator==(const Run&, const Run&) = default;
};

struct InputSpec {
  double scale = 0.00392156862745098;
  double offset = 0.0;
  std::optional<std::uint64_t> shrink;

  friend bool operator==(const InputSpec&, const InputSpec&) = default;
};

struct Requires {
  CnnEngine engine = CnnEngine::cpu_only;

  friend bool operator==(const Requires&, const Requires&) = default;
};

struct ClassSpec {
  std::uint64_t index = 0;
  std::string name;
  std::optional<std::string> colour;

  friend bool operator==(const ClassSpec&, const ClassSpec&) = default;
};

struct Params {
  ModelSpec model;
  toml::Value region;
  std::optional<Run> run;
  InputSpec input;
  Requires requires_;
  std::vector<ClassSpec> classes;

  // Reads the node's `params` (without its input wiring); a refusal carries its key path.
  static Result<Params> deserialize(const toml::Value& params);

  friend bool operator==(const Params&, const Params&) = default;
};

}  // namespace cnn

class CnnNode final : public Node {
 public:
  // A monotonic clock reading, as time since some fixed point.
  using Clock = std::function<std::chrono::nanoseconds()>;

  Result<NodePorts> configure(const toml::Value& params) override;
  std::vector<NodeFact> facts() const override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

  // The clock read around each frame's crop, network and decoding; the steady clock unless set.
  void set_clock(Clock clock) { clock_ = std::move(clock); }

  const std::optional<cnn::Params>& params() const { return params_; }
  const std::optional<CnnModel>& model() const { return model_; }
  const std::vector<std::string>& class_names() const { return class_names_; }
  const std::vector<Colour>& class_colours() const { return class_colours_; }
  const std::optional<Region>& region() const { return region_; }

 private:
  std::optional<cnn::Params> params_;
  std::optional<CnnModel> model_;
  std::vector<std::string> class_names_;
  std::vector<Colour> class_colours_;
  std::optional<Region> region_;
  Clock clock_;
};

std::unique_ptr<Node> new_cnn_node();

}  // namespace velmor::nodes
