// The csv_log node: one row per inspected part appended to a CSV file in the inspection's
// folder: the frame, its time and one column per listed value. A file a day with `{date}`, a
// numbered file when the columns change, old days removed with `keep`, nothing written in a
// preview.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "graph/node.hpp"
#include "nodes/log_helpers.hpp"
#include "nodes/node_params.hpp"

namespace velmor::nodes {

// The text quoted when it holds a comma, a double quote, a CR or an LF.
std::string csv_quote(std::string_view text);

// The cell text of a present value, or the refusal of a value no cell can hold (`name` is the
// value as written, for the message).
Result<std::string> csv_cell_text(const Value& value, std::string_view name);

// The log file's path template when `path` is not written.
inline constexpr std::string_view kCsvLogDefaultPath = "logs/{date}.csv";

// Reads the node's `params` (wiring put aside) under "parsing csv_log params".
Result<ResultLogSettings> read_csv_log_params(const toml::Value& params);

class CsvLogNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  struct CurrentLog {
    std::string file;
    std::string header;
  };
  struct Choice {
    std::string file;
    bool needs_header = false;
  };
  Result<Choice> choose_file(const std::string& dated, const std::string& header) const;

  std::optional<ResultLogSettings> settings_;
  std::optional<CurrentLog> current_;
  std::optional<std::string> pruned_on_;
  std::shared_ptr<StateStore> state_;
  NoticeSink notify_;
};

std::unique_ptr<Node> new_csv_log_node();

}  // namespace velmor::nodes
