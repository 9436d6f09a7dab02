/*
 * Builds a `FlowGraph` from node entries, checking references, arrows, the start node and loops on
 * the way. With no problem list the first problem ends the build; with one, problems are collected
 * and a graph is still returned, its bad references removed. References are checked along the
 * upstream order, because checking a node can turn its outputs into lists, which its readers must
 * then see. The start and the arrows come next, and the loop search supplies the order that the
 * read-ahead check and the finished graph use.
 */
#include "graph/flow_graph.hpp"
#include "graph/node_id.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/text.hpp"
#include "graph/flow_graph_search.hpp"
#include "graph/node_unconfigured.hpp"

namespace velmor {
namespace {

// Raises one problem: the build's error in strict mode, an entry of the list in tolerant mode.
struct Raiser {
  // Null in strict mode. The list belongs to the caller.
  std::vector<Problem>* problems;

  // In strict mode the returned error makes the surrounding `VELMOR_CHECK` leave the caller, and
  // the code and node id are dropped. In tolerant mode the caller carries on after the call, so it
  // must leave its data usable.
  Status raise(std::string code, std::string message, std::optional<std::string> node) {
    if (!problems) return Error(std::move(message));
    problems->push_back({std::move(code), std::move(message), std::move(node)});
    return ok();
  }
};

// Whether the reference reads an output other than `status` of a node that could not be
// configured. Such a node declares no outputs, so the read cannot be judged against it; its own
// configure problem is what is wrong.
bool reads_unconfigured_output(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                               const Reference& reference) {
  const auto found = ids.find(reference.node);
  // An unknown node is left for `reference_check` to report.
  if (found == ids.end()) return false;
  if (dynamic_cast<const UnconfiguredNode*>(nodes[found->second].node.get()) == nullptr) {
    return false;
  }
  return reference.path.empty() || reference.path.front() != "status";
}

// Whether this input makes its node run once per item. A variadic input never does, since it takes
// several references itself. Empty flags mean that no reference was given or none was kept.
// `input` must be within both `inputs` and `per_item`.
bool reads_per_item(const NodeEntry& entry, std::size_t input) {
  const std::vector<bool>& flags = entry.per_item[input];
  return !flags.empty() && !entry.inputs[input].variadic && flags.front();
}

// Checks every reference of node `n`'s wires and applies the per-item rules.
Status check_node_references(std::vector<NodeEntry>& nodes, const NodeIdMap& ids,
                             const std::vector<Variable>& variables, std::size_t n,
                             Raiser& raiser) {
  NodeEntry& entry = nodes[n];
  // Gives every input a wire and a set of flags at its own index, which the loops below rely on.
  entry.wires.resize(entry.inputs.size());
  entry.per_item.assign(entry.wires.size(), {});
  for (std::size_t i = 0; i < entry.inputs.size(); ++i) {
    // A copy, because `reference_check` settles each reference in place while it also reads
    // `nodes`. The finished wire replaces the old one at the end of the pass.
    Wire checked = entry.wires[i];
    std::vector<bool> flags;
    std::vector<Reference> kept;
    std::vector<Error> errors;
    bool dropped = false;
    for (Reference& reference : checked.refs) {
      if (reads_unconfigured_output(nodes, ids, reference)) {
        dropped = true;
        continue;
      }
      Result<bool> result = reference_check(nodes, ids, variables, n, entry.inputs[i], reference);
      if (result.ok()) {
        // Flags and kept references grow together, so flag k belongs to reference k even when
        // others between them are removed.
        flags.push_back(*result);
        kept.push_back(reference);
      } else {
        errors.push_back(std::move(result).error());
      }
    }
    // Strict mode returns the first error as it is, without going through the raiser.
    if (!errors.empty() && !raiser.problems) return std::move(errors.front());
    for (const Error& error : errors) {
      VELMOR_CHECK(
          raiser.raise("bad_reference", std::string(trim_ascii_space_end(error.text())), entry.id));
    }
    // The references that passed stay on the wire: of three with one bad, two remain, with two
    // flags. A wire that loses all of them becomes `None`, as if nothing had been connected.
    if (!errors.empty() || dropped) {
      checked.refs = std::move(kept);
      if (checked.refs.empty()) checked.kind = Wire::Kind::None;
    }
    entry.wires[i] = std::move(checked);
    entry.per_item[i] = std::move(flags);
  }

  // A region hung on a list of fixtures must say `replicate`; `replicate` must name a list.
  for (std::size_t i = 0; i < entry.inputs.size(); ++i) {
    const std::string& name = entry.inputs[i].name;
    if (!name.ends_with(".relative_to")) continue;
    const bool replicate = input_holds_replicate(entry, name);
    const std::string text =
        entry.wires[i].refs.empty() ? std::string() : reference_text(entry.wires[i].refs.front());
    // When the input's only reference was dropped, its flags are empty and neither branch is
    // taken, so a bad reference is not reported a second time as a wrong `replicate`.
    if (reads_per_item(entry, i) && !replicate) {
      VELMOR_CHECK(raiser.raise(
          "bad_reference",
          "node '" + entry.id + "' hangs its region on '" + text +
              "', which is a list of fixtures. One region per item is written `replicate = \"" +
              text + "\"` in place of `relative_to`, so the file says the node runs once per part.",
          entry.id));
    } else if (!reads_per_item(entry, i) && !entry.per_item[i].empty() && replicate) {
      VELMOR_CHECK(raiser.raise(
          "bad_reference",
          "node '" + entry.id + "' has `replicate = \"" + text +
              "\"`, and that is one fixture, not a list of them. Write `relative_to = \"" + text +
              "\"` for one region on one fixture, or name a list, as in "
              "'blobs.blobs[].fixture'.",
          entry.id));
    }
  }

  std::vector<std::string> per_item_names;
  for (std::size_t i = 0; i < entry.inputs.size(); ++i) {
    if (reads_per_item(entry, i)) per_item_names.push_back(entry.inputs[i].name);
  }
  if (per_item_names.empty()) return ok();
  // Stays null when the node may be run once per item. The first reason that fits is the one
  // reported, so a decision that also gathers is described as a decision.
  const char* reason = nullptr;
  if (!entry.branches.empty()) {
    reason = "it is a decision, and a frame takes one of its arrows, not one per item";
  } else if (entry.node && entry.node->traits().gathers) {
    reason = "it gathers answers once a frame; give it the list where it takes a list";
  } else if (entry.node && entry.node->traits().writes_controller) {
    reason = "it writes to a controller, and one address written once per item keeps the last";
  }
  if (reason) {
    VELMOR_CHECK(raiser.raise("bad_reference",
                              "node '" + entry.id + "' reads a list in " +
                                  join_texts(per_item_names, ", ") +
                                  ", where it takes one value, and it cannot be run once per "
                                  "item: " +
                                  reason + ".",
                              entry.id));
    // Tolerant mode goes on with the node as one that runs once. The flags are cleared but not
    // removed, so they still match the references, and the outputs keep their single types for the
    // nodes that read them.
    for (std::vector<bool>& flags : entry.per_item) flags.assign(flags.size(), false);
    return ok();
  }
  // One run per item makes one value per item, so an output of type T becomes a list of T. A
  // reader that wants a single T is then run per item in its turn.
  for (PortDecl& output : entry.outputs) output.port_type = ValueType::array(output.port_type);
  return ok();
}

Status check_arrows(const std::vector<NodeEntry>& nodes, const NodeIdMap& ids, Raiser& raiser) {
  for (const NodeEntry& entry : nodes) {
    for (std::string_view target : next_targets(entry)) {
      // Tested before the lookup, since a node's own id is a known id and would pass it.
      if (target == entry.id) {
        VELMOR_CHECK(raiser.raise("loop",
                                  "node '" + entry.id +
                                      "' sends the flow to itself, which is a loop of one. Loops "
                                      "are not built yet: point its `next` at a node further on, "
                                      "or remove it.",
                                  entry.id));
      } else if (!ids.contains(std::string(target))) {
        VELMOR_CHECK(raiser.raise("missing_node",
                                  "node '" + entry.id + "' sends the flow to '" +
                                      std::string(target) +
                                      "', which is not a node in this pipeline",
                                  entry.id));
      }
    }
    // With a table of arrows, each key has to be a branch that the node's type declares. A branch
    // without an arrow is not reported here.
    if (const std::vector<Branch>* branches = entry.next.branches()) {
      for (const Branch& branch : *branches) {
        bool known = false;
        for (const std::string& name : entry.branches) known = known || name == branch.name;
        if (known) continue;
        const std::string offered =
            entry.branches.empty()
                ? std::string("nothing -- it has one arrow out, so write `next = \"<id>\"`")
                : join_texts(entry.branches, ", ");
        VELMOR_CHECK(raiser.raise("bad_branch",
                                  "node '" + entry.id + "' sends the flow on branch '" +
                                      branch.name + "', which type '" + entry.type_id +
                                      "' does not have. It branches on: " + offered + ".",
                                  entry.id));
      }
    } else if (entry.next.one() && !entry.branches.empty()) {
      // The opposite mismatch: a single arrow on a type that has branches.
      VELMOR_CHECK(raiser.raise(
          "bad_branch",
          "node '" + entry.id + "' has one arrow out, but type '" + entry.type_id +
              "' branches on " + join_texts(entry.branches, " and ") +
              ". Write the arrows as a table -- `[node.next]` with one key per branch -- so the "
              "file says which way each decision goes.",
          entry.id));
    }
  }
  return ok();
}

// Chooses the start node, raising `no_start` where the flow does not say or names no node.
Result<std::optional<std::size_t>> choose_start(const std::vector<NodeEntry>& nodes,
                                                const NodeIdMap& ids,
                                                const std::optional<std::string>& start,
                                                Raiser& raiser) {
  // A named start that exists is taken as it is. An unknown name leaves the start empty, and no
  // other node is picked in its place.
  if (start) {
    auto found = ids.find(*start);
    if (found != ids.end()) return std::optional<std::size_t>(found->second);
    VELMOR_CHECK(raiser.raise(
        "no_start", "`[flow] start` names '" + *start + "', which is not a node in this pipeline",
        std::nullopt));
    return std::optional<std::size_t>();
  }
  // The views point into the strings held by `nodes`, which does not change here.
  std::unordered_set<std::string_view> targeted;
  for (const NodeEntry& entry : nodes) {
    for (std::string_view target : next_targets(entry)) targeted.insert(target);
  }
  // Nodes that no arrow enters. With an arrow from a to b and c standing alone, these are a and c,
  // and the message lists both.
  std::vector<std::size_t> roots;
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (!targeted.contains(nodes[n].id)) roots.push_back(n);
  }
  std::string message = "this pipeline does not say where the flow starts.\n";
  if (roots.size() == 1) {
    message += "Add `[flow]` with `start = \"" + nodes[roots[0]].id +
               "\"`: nothing points at it, so it is where the flow begins.";
  } else if (roots.empty()) {
    message +=
        "Every node has an arrow into it, so the flow has no beginning -- one of those arrows is "
        "a loop, which is not built yet.";
  } else {
    std::vector<std::string> ids_of_roots;
    for (std::size_t root : roots) ids_of_roots.push_back(nodes[root].id);
    message += "These nodes have no arrow into them, so any of them could be the beginning: " +
               join_texts(ids_of_roots, ", ") + ". Say which.";
  }
  VELMOR_CHECK(raiser.raise("no_start", std::move(message), std::nullopt));
  // Reached only in tolerant mode. A single root still serves as the start, although the problem
  // has been recorded, so that later checks have one to work from.
  if (roots.size() == 1) return std::optional<std::size_t>(roots[0]);
  return std::optional<std::size_t>();
}

}  // namespace

// Only makes the problem; reporting it is up to the caller.
Problem unfed_input_problem(std::string_view node_id, std::string_view input) {
  const std::string id(node_id);
  const std::string name(input);
  return {"unfed_input",
          "node '" + id + "' has nothing feeding its required input '" + name +
              "'. Give it a member reference naming what it reads: `" + name +
              " = \"<node>.<member>\"` in this node's `params`.",
          id};
}

// `problems` selects the mode: null is strict, a list is tolerant. An invalid or repeated node id
// is an error in both, since the index by id needs them unique. The nodes are taken by value
// because the checks rewrite their wires, flags and output types.
Result<FlowGraph> flow_graph_build(std::vector<NodeEntry> nodes, std::optional<std::string> start,
                                   std::vector<Variable> variables,
                                   std::vector<Problem>* problems) {
  // Expressions name nodes by their ids, so an id that could not be written in one is refused
  // when the flow is read, not only when it is edited.
  for (const NodeEntry& entry : nodes) {
    if (Status id = valid_node_id(entry.id); !id.ok()) return std::move(id).error();
  }
  const NodeIdMap ids = index_nodes_by_id(nodes);
  // The index holds one entry per distinct id, so fewer entries than nodes means a repeat. Ids a,
  // b, a give 2 entries for 3 nodes, and the second pass is there only to name the a.
  if (ids.size() < nodes.size()) {
    std::unordered_set<std::string_view> seen;
    for (const NodeEntry& entry : nodes) {
      if (!seen.insert(entry.id).second) return Error("duplicate node id '" + entry.id + "'");
    }
  }
  Raiser raiser{problems};

  // The marks are shared by all the calls below, so that a node already visited from one reader is
  // not taken up again from another.
  std::vector<UpstreamMark> marks(nodes.size(), UpstreamMark::New);
  std::vector<std::size_t> upstream;
  upstream.reserve(nodes.size());
  for (std::size_t n = 0; n < nodes.size(); ++n)
    graph_mark_upstream(n, nodes, ids, marks, upstream);
  for (std::size_t n : upstream) {
    VELMOR_CHECK(check_node_references(nodes, ids, variables, n, raiser));
  }

  std::optional<std::size_t> start_index;
  // Only strict mode refuses an empty pipeline. Tolerant mode adds no problem here and leaves the
  // start empty, even if `start` names a node.
  if (nodes.empty()) {
    if (!problems) {
      if (start) {
        return Error("`[flow] start` names '" + *start +
                     "', but this inspection has no nodes, so there is nothing to run. Each node "
                     "is written as a `[[node]]` table with an `id`.");
      }
      return Error(
          "this inspection has no nodes, so there is nothing to run. Add a source, "
          "`camera_source` or `fixture_source`, and something to judge what it sees.");
    }
  } else {
    VELMOR_TRY_ASSIGN(start_index, choose_start(nodes, ids, start, raiser));
    VELMOR_CHECK(check_arrows(nodes, ids, raiser));
  }

  VELMOR_TRY_ASSIGN(std::vector<std::size_t> order, flow_find_loops(nodes, ids, problems));
  VELMOR_CHECK(reads_ahead_check(nodes, ids, order, start_index, problems));

  FlowGraph graph;
  graph.start = start_index;
  // Moved only now, as the checks above read `nodes`. The move keeps positions, so the indices in
  // `start` and `order` still hold.
  graph.nodes = std::move(nodes);
  graph.order = std::move(order);
  graph.variables = std::move(variables);
  return graph;
}

// The tolerant build. It can still fail, for example on a repeated id, and the problems collected
// up to then are lost with it.
Result<FlowGraph> build_graph_checked(std::vector<NodeEntry> nodes,
                                      std::optional<std::string> start,
                                      std::vector<Variable> variables) {
  std::vector<Problem> problems;
  VELMOR_TRY_ASSIGN(FlowGraph graph, flow_graph_build(std::move(nodes), std::move(start),
                                                      std::move(variables), &problems));
  graph.problems = std::move(problems);
  return graph;
}

// Puts the loader's problems first: A from the loader and B, C from the build give A, B, C. Only
// the loader's messages are trimmed here.
void prepend_problems(FlowGraph& graph, std::vector<Problem> loader_problems) {
  for (Problem& problem : loader_problems)
    problem.message = std::string(trim_ascii_space_end(problem.message));
  for (Problem& problem : graph.problems) loader_problems.push_back(std::move(problem));
  graph.problems = std::move(loader_problems);
}

// The views point into `entry` and last only as long as its arrows are unchanged. Two branches to
// one node give that target twice, and a node without arrows gives an empty list.
std::vector<std::string_view> next_targets(const NodeEntry& entry) {
  std::vector<std::string_view> targets;
  if (const std::string* one = entry.next.one()) {
    targets.push_back(*one);
  } else if (const std::vector<Branch>* branches = entry.next.branches()) {
    for (const Branch& branch : *branches) targets.push_back(branch.target);
  }
  return targets;
}

// Covers `first` up to but not including `last`, cut to the inputs that have flags. A node whose
// references were not checked yet has no flags and gives nothing.
std::vector<std::size_t> per_item_inputs(const NodeEntry& entry, std::size_t first,
                                         std::size_t last) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < last && i < entry.inputs.size() && i < entry.per_item.size();
       ++i) {
    if (reads_per_item(entry, i)) out.push_back(i);
  }
  return out;
}

// Of nodes with the same id the last one wins, which leaves the map smaller than the list;
// `flow_graph_build` detects repeats by that.
NodeIdMap index_nodes_by_id(const std::vector<NodeEntry>& nodes) {
  NodeIdMap ids;
  ids.reserve(nodes.size());
  for (std::size_t n = 0; n < nodes.size(); ++n) ids[nodes[n].id] = n;
  return ids;
}

// Entries without a string `id` are skipped, so a position in the result need not match the
// position of its table.
std::vector<std::string> document_node_ids(const std::vector<toml::Value>& node_tables) {
  std::vector<std::string> ids;
  for (const toml::Value& table : node_tables) {
    if (!table.is_table()) continue;
    const toml::Value* id = table.as_table().find("id");
    if (id && id->is_string()) ids.push_back(id->as_string());
  }
  return ids;
}

// Line numbers count from 1, and the offsets may come in any order.
std::vector<std::size_t> offset_lines(std::string_view text,
                                      const std::vector<std::size_t>& offsets) {
  // Line starts once, then a binary search per offset.
  std::vector<std::size_t> feeds;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') feeds.push_back(i);
  }
  std::vector<std::size_t> lines;
  lines.reserve(offsets.size());
  for (std::size_t offset : offsets) {
    auto before = std::lower_bound(feeds.begin(), feeds.end(), offset);
    lines.push_back(static_cast<std::size_t>(before - feeds.begin()) + 1);
  }
  return lines;
}

}  // namespace velmor
