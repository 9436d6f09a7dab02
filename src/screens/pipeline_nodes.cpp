/*
 * Scans the node table for an id, and builds the sentence that lists the table's ids when there is
 * no match.
 */
#include "screens/pipeline_nodes.hpp"

#include <vector>

#include "base/text.hpp"

namespace velmor::screens {

std::optional<std::size_t> node_index(const Pipeline& pipeline, std::string_view id) {
  for (std::size_t i = 0; i < pipeline.graph.nodes.size(); ++i) {
    // The index is good for `graph.nodes` only while that table keeps its order.
    if (pipeline.graph.nodes[i].id == id) return i;
  }
  return std::nullopt;
}

std::string no_node_message(const Pipeline& pipeline, std::string_view id) {
  std::vector<std::string> ids;
  ids.reserve(pipeline.graph.nodes.size());
  for (const NodeEntry& entry : pipeline.graph.nodes) ids.push_back(entry.id);
  return "there is no node `" + std::string(id) +
         "` in this pipeline. It has: " + join_texts(ids, ", ");
}

}  // namespace velmor::screens
