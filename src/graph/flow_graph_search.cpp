#include "graph/flow_graph_search.hpp"

#include <algorithm>
#include <functional>
#include <queue>

namespace velmor {
namespace {

// The index of the node a reference reads, or none when it names no node of the table.
std::optional<std::size_t> read_node(const NodeIdMap& ids, const Reference& reference) {
  auto found = ids.find(reference.node);
  if (found == ids.end()) return std::nullopt;
  return found->second;
}

// The arrow targets of a node that are other nodes of the table, in order.
template <typename F>
void for_each_target(const NodeEntry& entry, std::size_t self, const NodeIdMap& ids, F&& f) {
  for (std::string_view target : next_targets(entry)) {
    auto found = ids.find(std::string(target));
    if (found == ids.end() || found->second == self) continue;
    f(found->second);
  }
}

// Every reference of a node's wires, in input order and then in order.
std::vector<const Reference*> node_references(const NodeEntry& entry) {
  std::vector<const Reference*> refs;
  for (const Wire& wire : entry.wires) {
    for (const Reference& reference : wire.refs) refs.push_back(&reference);
  }
  return refs;
}

}  // namespace

void graph_mark_upstream(std::size_t index, const std::vector<NodeEntry>& nodes,
                         const NodeIdMap& ids, std::vector<UpstreamMark>& marks,
                         std::vector<std::size_t>& order) {
  if (marks[index] != UpstreamMark::New) return;
  struct Frame {
    std::size_t node;
    std::vector<const Reference*> refs;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  marks[index] = UpstreamMark::Open;
  stack.push_back({index, node_references(nodes[index])});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.refs.size()) {
      marks[top.node] = UpstreamMark::Finished;
      order.push_back(top.node);
      stack.pop_back();
      continue;
    }
    const Reference* reference = top.refs[top.next++];
    std::optional<std::size_t> producer = read_node(ids, *reference);
    if (!producer || marks[*producer] != UpstreamMark::New) continue;
    marks[*producer] = UpstreamMark::Open;
    stack.push_back({*producer, node_references(nodes[*producer])});
  }
}

Result<std::vector<std::size_t>> flow_find_loops(const std::vector<NodeEntry>& nodes,
                                                 const NodeIdMap& ids,
                                                 std::vector<Problem>* problems) {
  const std::size_t count = nodes.size();
  std::vector<std::vector<std::size_t>> successors(count);
  std::vector<std::size_t> in_degree(count, 0);
  for (std::size_t n = 0; n < count; ++n) {
    for_each_target(nodes[n], n, ids, [&](std::size_t target) {
      auto& list = successors[n];
      if (std::find(list.begin(), list.end(), target) != list.end()) return;
      list.push_back(target);
      ++in_degree[target];
    });
  }
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t n = 0; n < count; ++n) {
    if (in_degree[n] == 0) ready.push(n);
  }
  std::vector<bool> placed(count, false);
  std::vector<std::size_t> order;
  order.reserve(count);
  while (true) {
    while (!ready.empty()) {
      std::size_t p = ready.top();
      ready.pop();
      order.push_back(p);
      placed[p] = true;
      for (std::size_t s : successors[p]) {
        if (placed[s]) continue;
        if (--in_degree[s] == 0) ready.push(s);
      }
    }
    if (order.size() == count) break;
    std::vector<std::size_t> left;
    for (std::size_t n = 0; n < count; ++n) {
      if (!placed[n]) left.push_back(n);
    }
    std::string path;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (i) path += " -> ";
      path += nodes[left[i]].id;
    }
    const std::size_t first = left.front();
    std::optional<std::string> on;
    for (std::size_t i = left.size(); i-- > 1;) {
      const auto& list = successors[left[i]];
      if (std::find(list.begin(), list.end(), first) != list.end()) {
        on = nodes[left[i]].id;
        break;
      }
    }
    std::string message =
        "the flow loops back on itself, through: " + path +
        ".\nA loop is representable -- the format allows the arrow -- but the `loop` node that "
        "says how many times and what a member reference means on the third pass is not built "
        "yet, so the engine refuses it rather than running one pass and calling it done.";
    if (!problems) return Error(std::move(message));
    problems->push_back({"loop", std::move(message), std::move(on)});
    in_degree[first] = 0;
    ready.push(first);
  }
  return order;
}

std::vector<bool> reachable_from_start(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                                       std::optional<std::size_t> start) {
  std::vector<bool> reached(nodes.size(), false);
  if (!start) return reached;
  std::vector<std::size_t> stack{*start};
  reached[*start] = true;
  while (!stack.empty()) {
    std::size_t n = stack.back();
    stack.pop_back();
    for (std::string_view target : next_targets(nodes[n])) {
      auto found = ids.find(std::string(target));
      if (found == ids.end() || reached[found->second]) continue;
      reached[found->second] = true;
      stack.push_back(found->second);
    }
  }
  return reached;
}

Status reads_ahead_check(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                         const std::vector<std::size_t>& order, std::optional<std::size_t> start,
                         std::vector<Problem>* problems) {
  if (problems) {
    for (const Problem& problem : *problems) {
      if (problem.code == "loop") return ok();
    }
  }
  std::vector<std::size_t> position(nodes.size(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  const std::vector<bool> reached = reachable_from_start(nodes, ids, start);
  for (std::size_t r = 0; r < nodes.size(); ++r) {
    for (const Wire& wire : nodes[r].wires) {
      for (const Reference& reference : wire.refs) {
        std::optional<std::size_t> x = read_node(ids, reference);
        if (!x || !reached[*x] || !reached[r] || position[*x] < position[r]) continue;
        const std::string& reader = nodes[r].id;
        const std::string& producer = nodes[*x].id;
        std::string message = "node '" + reader + "' reads '" + reference_text(reference) +
                              "', but the flow reaches '" + producer + "' *after* '" + reader +
                              "' -- so that read can only ever come out absent, and absence here "
                              "means the part was not inspected.\nMove '" +
                              producer +
                              "' earlier in the flow, or read something that runs "
                              "before this node.";
        if (!problems) return Error(std::move(message));
        problems->push_back({"reads_ahead", std::move(message), reader});
      }
    }
  }
  return ok();
}

std::vector<std::string> unreachable_nodes(const FlowGraph& graph) {
  const NodeIdMap ids = index_nodes_by_id(graph.nodes);
  const std::vector<bool> reached = reachable_from_start(graph.nodes, ids, graph.start);
  std::vector<std::string> out;
  for (std::size_t n = 0; n < graph.nodes.size(); ++n) {
    if (!reached[n]) out.push_back(graph.nodes[n].id);
  }
  return out;
}

}  // namespace velmor
