// The searches over a node table: the upstream order of references, the flow order with its loop
// search, the nodes reached from the start, reads ahead and unreached nodes. Every search is
// iterative, so a long chain of nodes cannot exhaust the stack.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "graph/flow_graph.hpp"

namespace velmor {

enum class UpstreamMark : unsigned char { New, Open, Finished };

// Appends node `index` to `order` after every node its references read (unless it is marked
// already). Called for every node in file order with all marks New it lists each node once.
void graph_mark_upstream(std::size_t index, const std::vector<NodeEntry>& nodes,
                         const NodeIdMap& ids, std::vector<UpstreamMark>& marks,
                         std::vector<std::size_t>& order);

// The flow order: every node once, each after the nodes with arrows into it, earlier file
// positions first among those free to come next. Loops are problems (tolerant) or the error.
Result<std::vector<std::size_t>> flow_find_loops(const std::vector<NodeEntry>& nodes,
                                                 const NodeIdMap& ids,
                                                 std::vector<Problem>* problems);

// One flag per node: reached from the start along the arrows.
std::vector<bool> reachable_from_start(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                                       std::optional<std::size_t> start);

// Reads of a node that the flow reaches only after the reader.
Status reads_ahead_check(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                         const std::vector<std::size_t>& order, std::optional<std::size_t> start,
                         std::vector<Problem>* problems);

// The ids of the nodes the flow never reaches from its start, in file order.
std::vector<std::string> unreachable_nodes(const FlowGraph& graph);

}  // namespace velmor
