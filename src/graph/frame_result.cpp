#include "graph/frame_result.hpp"

namespace velmor {

const NodeResult* frame_result_node(const FrameResult& frame, std::string_view id) {
  for (const NodeResult& node : frame.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

Value node_result_output(const NodeResult& node, std::string_view port) {
  for (const NamedValue& output : node.outputs) {
    if (output.name == port) return output.value;
  }
  return Absence{};
}

std::vector<std::string_view> unclean_node_ids(const FrameResult& frame) {
  std::vector<std::string_view> ids;
  for (const NodeResult& node : frame.nodes) {
    if (node.run_status != RunStatus::ok) ids.push_back(node.id);
  }
  return ids;
}

void FrameAnswers::set(std::string_view node, std::string_view port, Value value) {
  auto found = entries_.find(std::pair<std::string_view, std::string_view>(node, port));
  if (found != entries_.end()) {
    found->second = std::move(value);
    return;
  }
  entries_.emplace(std::pair<std::string, std::string>(node, port), std::move(value));
}

const Value* FrameAnswers::find(std::string_view node, std::string_view port) const {
  auto found = entries_.find(std::pair<std::string_view, std::string_view>(node, port));
  return found == entries_.end() ? nullptr : &found->second;
}

}  // namespace velmor
