// The hdr_merge node: pictures of one scene at different exposures merged into one grey picture
// with detail at both ends, on a logarithmic scale of brightness, with the share of pixels that
// some exposure really measured.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "graph/node.hpp"
#include "toml/record.hpp"
#include "toml/value.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::hdr_merge {

struct Params {
  std::vector<double> exposure;  // one ratio per picture, in the pictures' order
  double spread = 0.2;           // the weights' width, a fraction of the grey range
  double gamma = 1.0;

  static Result<Params> deserialize(const toml::Value& value,
                                    toml::Source source = toml::Source::Settings);
  friend bool operator==(const Params&, const Params&) = default;
};

// The checks of configure, in order, from the node's settings (its wiring left out).
Result<Params> configure_hdr_merge(const toml::Value& params);

// The grey level 0 to 255 of radiance L on the scale from `lo` (black) to `hi` (white): the
// logarithmic position raised to the power gamma.
std::uint8_t radiance_grey(double radiance, double lo, double hi, double gamma);

struct Merged {
  Frame frame;      // Mono8
  double coverage;  // the share of pixels some exposure measured; 0 for no pixels
};

// Merges the frames, which have one size, each taken at its exposure.
Result<Merged> merge_exposures(std::span<const Frame* const> frames, const Params& params);

class HdrMergeNode final : public Node {
 public:
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::optional<Params> params_;
};

std::unique_ptr<Node> new_hdr_merge_node();

}  // namespace velmor::nodes::hdr_merge
