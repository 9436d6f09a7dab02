// The image operation chain: the run of a list of operations on one picture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/image_ops.hpp"
#include "value/picture.hpp"

namespace velmor::imaging {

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

// Makes the picture grey and runs the operations in order.
ChainRun run_chain(const std::vector<Op>& ops, const Image& input);

}  // namespace velmor::imaging
