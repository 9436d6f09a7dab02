/*
 * Works out after which place in the flow order an output is no longer read, and makes copies of
 * values whose pictures have lost their pixels. The first part needs just the graph and the node
 * ids, while the second walks a single value recursively. Neither changes what it is given.
 */
#include "graph/picture_release.hpp"

#include <algorithm>
#include <limits>

namespace velmor {

std::vector<std::vector<OutputAt>> last_reads(const FlowGraph& graph, const NodeIdMap& ids) {
  constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();
  const std::vector<NodeEntry>& nodes = graph.nodes;
  // A node missing from the flow order keeps kNowhere, the largest size there is. As the later
  // maximum picks it over a real place, an output read by such a node is never listed for release.
  std::vector<std::size_t> place(nodes.size(), kNowhere);
  for (std::size_t at = 0; at < graph.order.size(); ++at) place[graph.order[at]] = at;

  // The last place each output is wanted at, by node and declared output.
  std::vector<std::vector<std::size_t>> last(nodes.size());
  // Each output starts at its own node's place, so one that nobody reads is listed right there.
  // With the producer at place 1 and readers at 2 and 4, the value climbs from 1 to 4 and the
  // output lands in by_place[4].
  for (std::size_t n = 0; n < nodes.size(); ++n) last[n].assign(nodes[n].outputs.size(), place[n]);
  for (std::size_t reader = 0; reader < nodes.size(); ++reader) {
    for (const Wire& wire : nodes[reader].wires) {
      for (const Reference& reference : wire.refs) {
        auto producer = ids.find(reference.node);
        if (producer == ids.end()) continue;
        const std::vector<PortDecl>& outputs = nodes[producer->second].outputs;
        std::vector<std::size_t>& wanted = last[producer->second];
        for (std::size_t o = 0; o < outputs.size(); ++o) {
          // A reference without a port counts as a read of all the producer's outputs, which can
          // hold an output longer but not let it go early.
          if (reference.port && *reference.port != outputs[o].name) continue;
          wanted[o] = std::max(wanted[o], place[reader]);
        }
      }
    }
  }
  std::vector<std::vector<OutputAt>> by_place(graph.order.size());
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    for (std::size_t o = 0; o < nodes[n].outputs.size(); ++o) {
      if (last[n][o] < by_place.size())
        by_place[last[n][o]].push_back({n, nodes[n].outputs[o].name});
    }
  }
  return by_place;
}

// None tells the caller to keep the value it has, so nothing is copied for a value without
// pictures. A list is copied at its first changed item: for a number followed by a picture, index
// 0 gives none, then index 1 copies the list and replaces that one item.
std::optional<Value> value_without_pixels(const Value& value) {
  if (const Image* image = value_get_if<Image>(&value.variant())) {
    Image kept = *image;
    kept.frame = image->frame.without_pixels();
    return Value(std::move(kept));
  }
  if (const Array* list = std::get_if<Array>(&value.variant())) {
    std::optional<Array> changed;
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      std::optional<Value> item = value_without_pixels(list->items[i]);
      if (!item) continue;
      if (!changed) changed = *list;
      changed->items[i] = std::move(*item);
    }
    if (changed) return Value(std::move(*changed));
    return std::nullopt;
  }
  if (const Record* record = std::get_if<Record>(&value.variant())) {
    std::optional<Record> changed;
    for (std::size_t i = 0; i < record->fields.size(); ++i) {
      std::optional<Value> field = value_without_pixels(record->fields[i].value);
      if (!field) continue;
      if (!changed) changed = *record;
      changed->fields[i].value = std::move(*field);
    }
    if (changed) return Value(std::move(*changed));
  }
  return std::nullopt;
}

}  // namespace velmor
