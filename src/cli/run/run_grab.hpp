// The picture one node of an inspection is handed on a run, taken for the Gym.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/node_inputs.hpp"
#include "value/value.hpp"

namespace velmor::cli {

struct GrabbedPicture {
  Image picture;
  std::vector<NamedValue> outputs;  // every output of the named node on that run
};

// Runs the inspection (tolerantly, without building up counters, without moving its folder
// sources on) up to and including `node`, and gives the picture that node read.
Result<GrabbedPicture> grab_node_picture(const std::string& pipeline, std::string_view node);

}  // namespace velmor::cli
