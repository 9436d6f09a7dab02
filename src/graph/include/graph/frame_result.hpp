// One frame's run: a result per walked node, and the answers that later nodes read during the
// frame.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/node_inputs.hpp"
#include "value/value.hpp"

namespace velmor {

// One node's answer for the frame.
struct NodeResult {
  std::string id;
  std::string type_id;
  std::vector<NamedValue> outputs;    // declared outputs, then ("status", run status)
  std::vector<NamedValue> variables;  // the variables its wires read, as they were before it ran
  std::optional<std::string> fault;
  std::optional<std::string> absent_because;
  std::optional<std::string> branch;
  double elapsed_ms = 0;
  RunStatus run_status = RunStatus::ok;
};

struct FrameResult {
  std::vector<NodeResult> nodes;  // in flow order
  double elapsed_ms = 0;
};

// The first result with that id, or nullptr.
const NodeResult* frame_result_node(const FrameResult& frame, std::string_view id);

// A copy of the first output of that name, or an absent value of reason none without a detail.
Value node_result_output(const NodeResult& node, std::string_view port);

// The ids of the nodes whose run status is not ok, in order.
std::vector<std::string_view> unclean_node_ids(const FrameResult& frame);

// The answers of the running frame: (node id, port name) to a value. Pipeline variables are held
// under the node "var". A later entry under the same key replaces the earlier one.
class FrameAnswers {
 public:
  void set(std::string_view node, std::string_view port, Value value);
  // The value under the key, or nullptr.
  const Value* find(std::string_view node, std::string_view port) const;

 private:
  struct Less {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return std::pair<std::string_view, std::string_view>(a.first, a.second) <
             std::pair<std::string_view, std::string_view>(b.first, b.second);
    }
  };
  std::map<std::pair<std::string, std::string>, Value, Less> entries_;
};

}  // namespace velmor
