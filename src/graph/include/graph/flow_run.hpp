// Running one frame: from the start node along the arrows, each reached node run with its inputs,
// decisions followed, unreached nodes skipped, and a node's internal failure caught as its fault.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "graph/flow_graph.hpp"
#include "graph/frame_result.hpp"
#include "graph/node.hpp"

namespace velmor {

// What the runner uses of the run's state store; the pipeline gives the runner a view of its
// store through it. The runner takes exclusive access only inside these calls.
class FrameState {
 public:
  virtual ~FrameState() = default;
  // Starts a frame: empties the transient variable values, adds 1 to the frame count and sets
  // the frame clock (milliseconds since the Unix epoch; none before the epoch).
  virtual void begin_frame(std::optional<std::uint64_t> clock_ms) = 0;
  // The value stored for a variable, transient values first; an absent value "no variable
  // called '{}'" when there is none.
  virtual Value variable_value(std::string_view name) const = 0;
};

// One frame through the graph, stopping after node `until` when it is given. With a state store
// the frame's clock and count are started in it and variables are read from it; without one the
// variables' initial values are read. Never fails: what goes wrong in a node becomes that node's
// status and texts.
FrameResult flow_run(FlowGraph& graph, FrameState* state,
                     std::optional<std::string_view> until = std::nullopt);

// What the frame gives up to a node it runs: once the node's inputs are gathered, `let_go` drops
// the frame's own copies of the pictures nobody reads after this node, so that the node may hold
// them alone; `unread` names the node's outputs nobody reads after it (Node::run_handed).
struct HandOff {
  std::function<void()> let_go;
  std::vector<std::string> unread;
};

// Runs one node for the frame, through Node::run_handed when the frame hands its inputs off; the
// result lacks variables, absent_because, branch and elapsed time, which flow_run fills.
NodeResult node_run_step(FlowGraph& graph, std::size_t index, const FrameAnswers& answers,
                         const HandOff* hand_off = nullptr);

// Calls Node::run and turns an exception escaping from the node's code into an error that calls
// it a fault of the node. This, with run_node_handed, is the one place in the program that
// catches exceptions.
Result<NodeAnswer> run_node_guarded(Node& node, const NodeInputs& inputs);

// The same through Node::run_handed.
Result<NodeAnswer> run_node_handed(Node& node, NodeInputs&& inputs,
                                   std::span<const std::string> unread);

// The result of a node that gives no answer of its own: every declared output absent with a copy
// of `absence`, then the status.
NodeResult not_run_result(const std::vector<NodeEntry>& nodes, std::size_t index, RunStatus status,
                          const Absence& absence, std::optional<std::string> fault);

// None when every node is ready; else one error of "{id}: {error}" lines in table order.
std::optional<Error> readiness_collect(const FlowGraph& graph);

// Whether `to` can be reached from `from` along the arrows, `from` itself included.
bool graph_reaches(const FlowGraph& graph, std::string_view from, std::string_view to);

}  // namespace velmor
