// The tolerance node: judges one measurement against the limits of a drawing and an optional
// warning band, and says how far past the nearer limit it lies and where between the limits.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "graph/node.hpp"

namespace velmor::nodes {

// The limits a tolerance keeps; each may be left out.
struct ToleranceLimits {
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> warn_min;
  std::optional<double> warn_max;
};

// Pass, warn or fail for a measurement. A measurement that is not a number fails.
Verdict tolerance_verdict(const ToleranceLimits& limits, double v);

struct ToleranceParams {
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> warn_min;
  std::optional<double> warn_max;
  std::optional<std::string> units;

  friend bool operator==(const ToleranceParams&, const ToleranceParams&) = default;
};

// Reads the node's `params`, passing over keys it does not name; a refusal carries its key path
// and the context "parsing tolerance params". An absent `units` is a plain number, as `ratio`.
Result<ToleranceParams> read_tolerance_params(const toml::Value& params);

class ToleranceNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  ToleranceLimits limits_;
  Dimension dim_;
  bool calibrated_ = false;
  bool configured_ = false;
};

std::unique_ptr<Node> new_tolerance_node();

}  // namespace velmor::nodes
