/*
 * Turns a reference such as `node.port.field` into the type of the value it names, and lists the
 * references a pipeline offers. Resolving goes in stages: parse the text, find the node, split off
 * the port, ask the graph for the type, then walk the remaining segments. A stage that fails ends
 * the work with a refusal and its message; only an unknown node is marked unfinished. Listing runs
 * the other way, from each node's outputs down through nested records to a fixed depth.
 */
#include "screens/member_reference.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "graph/flow_graph.hpp"
#include "graph/node_ports.hpp"
#include "graph/reference.hpp"
#include "screens/pipeline_nodes.hpp"

namespace velmor::screens {
namespace {

// Record fields are listed this many levels below an output; the last level is not opened.
constexpr int kFieldLevels = 3;

// Leaves `ok` at its default, which is what callers test; only `walk_members` sets it to true.
MemberResolution refused(std::string message, bool unfinished = false) {
  MemberResolution resolution;
  resolution.message = std::move(message);
  resolution.unfinished = unfinished;
  return resolution;
}

// Counts outputs that are not `worked_out` too, unlike the lists shown to the user, so naming one
// is still read as naming a port.
bool declares_output(const NodeEntry& entry, std::string_view name) {
  for (const PortDecl& output : entry.outputs) {
    if (output.name == name) return true;
  }
  return false;
}

// What a node offers a screen, as messages list it: its listable outputs, then `status`.
std::string outputs_list(const NodeEntry& entry) {
  std::vector<std::string> names;
  for (const PortDecl& output : entry.outputs) {
    if (output.worked_out) names.push_back(output.name);
  }
  // Added by hand because `resolve_member` takes `status` as a port on every node, declared or
  // not.
  names.emplace_back("status");
  return join_texts(names, ", ");
}

std::string no_output(const NodeEntry& entry, std::string_view port) {
  return "`" + entry.id + "` has no output `" + std::string(port) +
         "`. It has: " + outputs_list(entry);
}

const TypeField* record_field(const ValueType& record, std::string_view name) {
  for (const TypeField& field : record.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::string field_names(const ValueType& record) {
  std::vector<std::string> names;
  names.reserve(record.fields.size());
  for (const TypeField& field : record.fields) names.push_back(field.name);
  return join_texts(names, ", ");
}

// Walks the segments below the port one at a time: record fields by name, other members through
// the value type's own members.
MemberResolution walk_members(std::string_view text, ValueType type,
                              std::span<const std::string> segments) {
  for (const std::string& segment : segments) {
    if (type.kind == ValueTypeKind::Record) {
      const TypeField* field = record_field(type, segment);
      if (field == nullptr) {
        return refused("`" + std::string(text) + "`: the record has no field `" + segment +
                       "`. It has: " + field_names(type));
      }
      // `field` points into `type.fields`, so the new type is copied out first; assigning it
      // straight to `type` would overwrite the storage being read.
      ValueType next = field->type;
      type = std::move(next);
      continue;
    }
    std::optional<ValueType> member = value_type_member(type, segment);
    if (!member) {
      return refused("`" + std::string(text) + "`: a " + value_type_name(type) +
                     " has no member `" + segment + "`");
    }
    type = *std::move(member);
  }
  MemberResolution resolution;
  resolution.ok = true;
  resolution.type = std::move(type);
  return resolution;
}

void add_fields(std::vector<MemberCandidate>& candidates, const std::string& reference,
                const ValueType& type, int level) {
  // Outputs start at level 1, so below `a.out` the names `a.out.x`, `a.out.x.y` and `a.out.x.y.z`
  // are listed, and a record at `z` is reached at level 4 and left closed.
  if (type.kind != ValueTypeKind::Record || level > kFieldLevels) return;
  for (const TypeField& field : type.fields) {
    std::string below = reference + "." + field.name;
    candidates.push_back({below, field.type});
    add_fields(candidates, below, field.type, level + 1);
  }
}

}  // namespace

MemberResolution resolve_member(std::string_view text, const Pipeline& pipeline) {
  Result<Reference> parsed = parse_reference(text);
  if (!parsed.ok()) {
    return refused("`" + std::string(text) +
                   "` is not a member reference: " + parsed.error().text());
  }
  const std::optional<std::size_t> index = node_index(pipeline, parsed->node);
  if (!index) return refused(no_node_message(pipeline, parsed->node), true);
  const NodeEntry* entry = &pipeline.graph.nodes[*index];
  std::span<const std::string> segments = parsed->path;
  std::optional<std::string> port;
  // The first segment is split off only when it is `status` or a declared output. Otherwise it
  // stays in `segments` with no port set, the graph is asked about the bare node, and the segment
  // is looked up inside whatever that gives.
  if (!segments.empty() &&
      (segments.front() == "status" || declares_output(*entry, segments.front()))) {
    port = segments.front();
    segments = segments.subspan(1);
  }
  Reference asked;
  // Only the node and port go to the graph; deeper segments are kept for the walk, whose messages
  // can then name the one that failed.
  asked.node = entry->id;
  if (port) asked.path.push_back(*port);
  std::optional<ValueType> type = graph_resolve_reference(pipeline.graph, asked);
  if (!type) return refused(no_output(*entry, port.value_or("")));
  // Without a port, a segment can only be a field of a record. For any other type it is reported
  // as an unknown output, with the list of real ones, and not as an unknown member.
  if (!port && !segments.empty() && type->kind != ValueTypeKind::Record) {
    return refused(no_output(*entry, segments.front()));
  }
  return walk_members(text, *std::move(type), segments);
}

std::vector<MemberCandidate> member_candidates(const Pipeline& pipeline) {
  std::vector<MemberCandidate> candidates;
  // Candidates follow the graph's order, not the node table's, and an index beyond the table is
  // skipped.
  for (std::size_t index : pipeline.graph.order) {
    if (index >= pipeline.graph.nodes.size()) continue;
    const NodeEntry& entry = pipeline.graph.nodes[index];
    for (const PortDecl& output : entry.outputs) {
      if (!output.worked_out) continue;
      std::string reference = entry.id + "." + output.name;
      candidates.push_back({reference, output.port_type});
      add_fields(candidates, reference, output.port_type, 1);
    }
    candidates.push_back({entry.id + ".status", ValueType::of(ValueTypeKind::RunStatus)});
  }
  return candidates;
}

}  // namespace velmor::screens
