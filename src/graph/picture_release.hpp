// Letting go of a frame's pictures once nothing later in the flow reads them: where in the flow
// order each output is read for the last time, and the stand-in that keeps what a record of a
// picture shows (its size, format and calibration) without its pixels.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "graph/flow_graph.hpp"
#include "value/value.hpp"

namespace velmor {

// An output of a node of the table.
struct OutputAt {
  std::size_t node = 0;
  std::string port;
};

// For each place in the flow order, the outputs whose last reader (or, unread, whose node) is
// there: a node reads what its wires name, and only while the frame is at its place. An output
// of a node no wire settles to a port is read wherever that node is read.
std::vector<std::vector<OutputAt>> last_reads(const FlowGraph& graph, const NodeIdMap& ids);

// The value with each picture in it, inside lists and records too, in place of a picture of the
// same size, format, transform and calibration without pixels; none when it holds no picture.
std::optional<Value> value_without_pixels(const Value& value);

}  // namespace velmor
