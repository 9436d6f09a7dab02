// The jsonl_log node: one line of JSON per logged part (frame, time, values) appended to a file
// that can change every day, with old days' files removed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "graph/node.hpp"
#include "nodes/log_helpers.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {

// The `values` object of a line: each item's key and value in the items' order, or the refusal of
// a value a log line cannot hold. Integers are written exactly, other numbers whole without a
// point.
Result<std::string> jsonl_values_object(const Value& items, std::span<const std::string> keys);

// The log file's path template when `path` is not written.
inline constexpr std::string_view kJsonlLogDefaultPath = "logs/{date}.jsonl";

// Reads the node's `params` (wiring put aside) under "parsing jsonl_log params".
Result<ResultLogSettings> read_jsonl_log_params(const toml::Value& params);

class JsonlLogNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::shared_ptr<StateStore> state_;
  NoticeSink notify_;
  std::optional<ResultLogSettings> settings_;
  std::optional<std::string> last_clean_up_;  // the date of the last clean-up of old files
};

std::unique_ptr<Node> new_jsonl_log_node();

}  // namespace velmor::nodes
