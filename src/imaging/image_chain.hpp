// The image operation chain: the configuration check of each operation and the run of the whole
// chain on one picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "imaging/image_ops.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

// The region of a mask or crop: read by the pipeline's region reader, and refused when it names
// `relative_to` (a region inside the chain is in the picture's own pixels).
Result<Region> chain_region(const toml::Value& setting);

// The rules of the operation's kind; the first refusal, without the operation's context.
Result<void> check_op(const Op& op);

// The whole list, each operation under "in operation {} ({})".
Result<void> check_ops(const std::vector<Op>& ops);

struct ChainRun {
  // The picture after each operation that ran, in order.
  std::vector<Image> stages;
  // The last picture made (the grey input for an empty chain).
  Image current;
  // The level the last Otsu threshold chose.
  std::optional<double> chosen_level;
  // Set when an operation had nothing to work on: "operation {} ({}): {}". The chain stopped
  // there, and `stages` holds the pictures before it.
  std::optional<std::string> stopped;
};

// Makes the picture grey and runs the operations in order. Fails only when a region cannot be
// read.
Result<ChainRun> run_chain(const std::vector<Op>& ops, const Image& input);

}  // namespace velmor::imaging
