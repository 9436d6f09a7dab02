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

// The same over a picture the caller gives up (its frame is left empty): an operation writes its
// picture over the one before it when nothing else holds that one, which gives the same bytes
// without a buffer of its own. A stage whose `stage_pixels` entry is false (nobody reads its
// pixels) is kept without them, as its record shows it: size, format and calibration; missing
// entries keep theirs.
ChainRun run_chain(const std::vector<Op>& ops, Image&& input,
                   const std::vector<bool>& stage_pixels = {});

}  // namespace velmor::imaging
