// The flowchart of a loaded inspection: its node table, arrows and wires, built and judged before
// any frame runs.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "graph/flow_graph_problem.hpp"
#include "graph/flow_graph_variable.hpp"
#include "graph/node.hpp"
#include "graph/reference.hpp"
#include "toml/value.hpp"

namespace velmor {

struct Branch {
  std::string name;
  std::string target;
};

// A node's arrows out: none, one target, or named branches in file order.
struct Arrows {
  std::variant<std::monostate, std::string, std::vector<Branch>> data;

  static Arrows none() { return {}; }
  static Arrows to(std::string target) { return {std::move(target)}; }
  static Arrows table(std::vector<Branch> branches) { return {std::move(branches)}; }

  bool is_none() const { return data.index() == 0; }
  const std::string* one() const { return std::get_if<std::string>(&data); }
  const std::vector<Branch>* branches() const { return std::get_if<std::vector<Branch>>(&data); }
};

// What feeds one declared input: nothing, one reference, or a list of references (variadic).
struct Wire {
  enum class Kind { None, One, List };
  Kind kind = Kind::None;
  std::vector<Reference> refs;  // empty, one, or the list

  static Wire none() { return {}; }
  static Wire one(Reference reference) { return {Kind::One, {std::move(reference)}}; }
  static Wire list(std::vector<Reference> references) {
    return {Kind::List, std::move(references)};
  }
};

// One node of the table, in file order.
struct NodeEntry {
  Arrows next;
  std::string id;
  std::string type_id;
  std::vector<PortDecl> inputs;
  std::vector<PortDecl> outputs;
  std::vector<Wire> wires;                  // one per input
  std::vector<std::vector<bool>> per_item;  // one flag list per wire, one flag per reference
  std::vector<std::string> branches;        // the type's branch names; empty when it has none
  toml::Value params;
  std::unique_ptr<Node> node;
  bool enabled = true;
};

using NodeIdMap = std::unordered_map<std::string, std::size_t>;

struct FlowGraph {
  std::optional<std::size_t> start;
  std::vector<NodeEntry> nodes;
  std::vector<std::size_t> order;  // the flow order: every node index once
  std::vector<Variable> variables;
  std::vector<Problem> problems;
  // Whether a frame lets go of each picture once the last node that reads it has had its turn,
  // keeping in the frame's results a stand-in of the same size, format and calibration without
  // pixels. For runs that read no pixels out of the results; off, every picture stays whole.
  bool release_pictures = false;
};

// Builds and judges the flowchart. Strict (no list): the first problem is the error. Tolerant:
// every problem is appended to `problems` and the build goes on. A duplicate id fails both.
Result<FlowGraph> flow_graph_build(std::vector<NodeEntry> nodes, std::optional<std::string> start,
                                   std::vector<Variable> variables, std::vector<Problem>* problems);

// The tolerant build with a new list, which becomes the graph's problems.
Result<FlowGraph> build_graph_checked(std::vector<NodeEntry> nodes,
                                      std::optional<std::string> start,
                                      std::vector<Variable> variables);

// The loader's own problems (trailing white space removed) ahead of the graph's.
void prepend_problems(FlowGraph& graph, std::vector<Problem> loader_problems);

// The target ids of a node's arrows: none, the one target, or each branch's in order.
std::vector<std::string_view> next_targets(const NodeEntry& entry);

// The indices in [first, last) of the inputs that read per item, ascending.
std::vector<std::size_t> per_item_inputs(const NodeEntry& entry, std::size_t first,
                                         std::size_t last);

// Each id to its index; a later duplicate replaces an earlier one.
NodeIdMap index_nodes_by_id(const std::vector<NodeEntry>& nodes);

// The `id` texts of a document's `[[node]]` tables, leaving out those without a text id.
std::vector<std::string> document_node_ids(const std::vector<toml::Value>& node_tables);

// For each byte offset, the line it falls on, counting from 1.
std::vector<std::size_t> offset_lines(std::string_view text,
                                      const std::vector<std::size_t>& offsets);

// The type a reference reads on a built graph, or none; works on a copy of the reference.
std::optional<ValueType> graph_resolve_reference(const FlowGraph& graph,
                                                 const Reference& reference);

// The reference check of one reference of input `input` on node `reader`: settles the port,
// shortens the path and gives whether it reads per item, or the error.
Result<bool> reference_check(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                             const std::vector<Variable>& variables, std::size_t reader,
                             const PortDecl& input, Reference& reference);

// Whether a "<param>.relative_to" input's region parameter holds `replicate` in the node's
// settings.
bool input_holds_replicate(const NodeEntry& entry, std::string_view input_name);

}  // namespace velmor
