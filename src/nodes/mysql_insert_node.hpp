// The mysql_insert node: one row per inspected part in a MySQL or MariaDB table, through a
// connection kept from part to part. Also its parts that need no node framework: checking its
// settings, turning a part's values into a row and its statement, inserting with at most one safe
// retry, and the node's three outputs for each outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/mysql_client.hpp"
#include "comms/mysql_types.hpp"
#include "graph/node.hpp"
#include "nodes/node_params.hpp"
#include "value/value.hpp"

namespace velmor::nodes {

// The settings of the node, as its reader gives them.
struct MysqlInsertSettings {
  std::string host = "127.0.0.1";
  std::int64_t port = 3306;
  std::string database = "quality";
  std::string table = "inspections";
  std::string user = "velmor";
  std::string password;  // the name of the secret, not the password
  std::string time_column = "inspected_at";
  LogWhen when = LogWhen::always;
  double timeout = 0.5;  // seconds, for each step

  friend bool operator==(const MysqlInsertSettings&, const MysqlInsertSettings&) = default;
};

// Reads the node's `params` without its input wiring; a refusal carries its key path and the
// context "parsing mysql_insert params".
Result<MysqlInsertSettings> read_mysql_insert_params(const toml::Value& params);

// The checks of configure after reading, in order; the first failure is the result.
Status mysql_check_settings(const MysqlInsertSettings& settings);

// One column of the row.
struct MysqlColumn {
  std::string name;
  comms::SqlValue value;
};

// The time column's value: the log timestamp ("2026-10-27T14:03:09.120Z") with its trailing "Z"s
// removed and its "T"s made spaces, or NULL when the frame has no time.
comms::SqlValue mysql_time_value(const std::optional<std::string>& log_timestamp);

// The column for one element of `values`, fed by `reference` (empty when it has none): the name
// with every "." made "_", and the value by its kind. Fails the run for a name with a backquote
// and for a value no column can hold.
Result<MysqlColumn> mysql_value_column(const Value& value, std::string_view reference);

// INSERT INTO `table` (`a`, `b`) VALUES (?, ?). Names are quoted as they are: the callers refuse
// backquotes first, and the values are never part of the text.
std::string mysql_insert_statement(std::string_view table, std::span<const MysqlColumn> columns);

// The step limit of `timeout` seconds, to the nearest nanosecond; and the fixed budget of a part.
std::chrono::nanoseconds mysql_step_limit(double timeout_seconds);
inline constexpr std::chrono::nanoseconds kMysqlPartBudget{1'900'000'000};

// Inserts one part's row through the node's connection slot: a held connection is reused only
// for an equal login; when a held connection turns out dead before the row was handed to it, the
// row is tried once more on a fresh connection within the same deadline. A row that may already
// be in the table is never sent again.
comms::InsertOutcome mysql_insert_part(comms::MysqlSlot& slot, const comms::MysqlLogin& login,
                                       std::string_view statement,
                                       std::span<const comms::SqlValue> values,
                                       std::chrono::nanoseconds step_limit,
                                       comms::MysqlClock::time_point deadline);

// The node's outputs `inserted`, `insert_id`, `error`.
struct MysqlInsertOutputs {
  Value inserted;
  Value insert_id;
  Value error;
};
// No row this part, with `reason` for `inserted`.
MysqlInsertOutputs mysql_no_row_outputs(std::string reason);
// The outputs for what the insert gave. An unanswered insert after which the row may be in the
// table says so in the reason, since that row was not sent again.
MysqlInsertOutputs mysql_insert_outputs(const comms::InsertOutcome& outcome);

class MysqlInsertNode final : public Node {
 public:
  Status bind(const NodeContext& context) override;
  Result<NodePorts> configure(const toml::Value& params) override;
  Result<NodeAnswer> run(const NodeInputs& inputs) override;

 private:
  std::shared_ptr<StateStore> state_;
  std::optional<MysqlInsertSettings> settings_;
  comms::MysqlSlot connection_;
};

std::unique_ptr<Node> new_mysql_insert_node();

}  // namespace velmor::nodes
