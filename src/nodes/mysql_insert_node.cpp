/*
 * Writes a row to a MySQL table for an inspected part and reports what became of it. configure
 * reads and checks the settings, bind supplies the shared state, and run needs both to insert. A
 * run filters on `when`, builds the columns and the statement, fetches the password, stops if it
 * is a preview, and then hands the row to mysql_insert_part, whose outcome becomes the three
 * outputs. The connection slot outlives the run, so the next part can reuse it. Trouble with the
 * server ends up in the outputs, while a value that fits no column fails the run.
 */
#include "nodes/mysql_insert_node.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/number_text.hpp"
#include "nodes/log_helpers.hpp"
#include "package/secrets.hpp"

namespace velmor::nodes {

namespace {

// An empty text counts as whitespace too, because the search then finds nothing.
bool only_whitespace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

Value not_applicable(std::string detail) {
  return Value(Absence{AbsentReason::not_applicable, std::move(detail)});
}

// The settings without the keys that wire the node's inputs: the loader hands a node its `params`
// with its wiring in them, and a reference to another node's member is no setting of the record.
const auto& mysql_params_reader() {
  using S = MysqlInsertSettings;
  static const auto reader = toml::RecordReader<S>("Params")
                                 .optional("host", &S::host, toml::read_string)
                                 .optional("port", &S::port, toml::read_integer<std::int64_t>)
                                 .optional("database", &S::database, toml::read_string)
                                 .optional("table", &S::table, toml::read_string)
                                 .optional("user", &S::user, toml::read_string)
                                 .optional("password", &S::password, toml::read_string)
                                 .optional("time_column", &S::time_column, toml::read_string)
                                 .optional("when", &S::when, read_log_when)
                                 .optional("timeout", &S::timeout, toml::read_f64)
                                 .refuse_unknown_fields();
  return reader;
}

// The names here must match the output ports that configure declares.
NodeAnswer answer_of(MysqlInsertOutputs outputs) {
  return NodeAnswer{{"inserted", std::move(outputs.inserted)},
                    {"insert_id", std::move(outputs.insert_id)},
                    {"error", std::move(outputs.error)}};
}

}  // namespace

Result<MysqlInsertSettings> read_mysql_insert_params(const toml::Value& params) {
  return read_node_params("mysql_insert", params, mysql_params_reader());
}

Status mysql_check_settings(const MysqlInsertSettings& s) {
  // Both names go into the statement between backquotes, where a backquote inside the name would
  // end the quoting early. The pairs hold references, so the strings are not copied.
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"table", s.table},
                                   {"time_column", s.time_column}}) {
    if (value.find('`') != std::string::npos) {
      return Error("`" + std::string(key) + "` is `" + value +
                   "`, and a name with a backquote in it cannot be quoted safely. Rename it.");
    }
  }
  if (only_whitespace(s.table))
    return Error("`table` is empty. Name the table each part's row goes into.");
  if (only_whitespace(s.host)) {
    return Error("`host` is empty. Write the database server's address, such as 192.168.10.20.");
  }
  // The port is kept as a 64-bit number so that this test sees it as written. After the narrowing
  // in run, 65536 would have become 0.
  if (s.port < 1 || s.port > 65535) {
    return Error("port " + std::to_string(s.port) +
                 " is not a port; ports are 1 to 65535, and MySQL listens on 3306");
  }
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(s.timeout >= 0.05 && s.timeout <= 1.5)) {
    return Error("timeout is from 0.05 to 1.5 seconds, and " + decimal_text(s.timeout) + " is not");
  }
  return ok();
}

comms::SqlValue mysql_time_value(const std::optional<std::string>& log_timestamp) {
  if (!log_timestamp) return comms::SqlNull{};
  std::string text = *log_timestamp;
  while (!text.empty() && text.back() == 'Z') text.pop_back();
  // The example in the header becomes "2026-10-27 14:03:09.120", with a space between date and
  // time as MySQL writes a DATETIME.
  for (char& c : text) {
    if (c == 'T') c = ' ';
  }
  return comms::SqlText{std::move(text)};
}

Result<MysqlColumn> mysql_value_column(const Value& value, std::string_view reference) {
  const std::string written(reference);
  if (written.find('`') != std::string::npos) {
    return Error("`" + written + "` cannot be a column name");
  }
  MysqlColumn column;
  column.name = written;
  // A reference such as `width.low` becomes the column `width_low`. The text as written is kept
  // apart for the error messages, so they show the reference the user knows.
  for (char& c : column.name) {
    if (c == '.') c = '_';
  }
  switch (value.kind()) {
    case ValueKind::Absent:
      column.value = comms::SqlNull{};
      break;
    case ValueKind::Bool:
      column.value = comms::SqlBool{std::get<bool>(value)};
      break;
    case ValueKind::Int:
      column.value = comms::SqlBigInt{std::get<std::int64_t>(value)};
      break;
    // The bare number is stored; its dimension and calibrated flag are not. MySQL has no NaN or
    // infinity for a DOUBLE, so those go in as NULL and the rest of the row is still inserted.
    case ValueKind::Scalar: {
      const double number = std::get<Scalar>(value).value;
      column.value = std::isfinite(number) ? comms::SqlValue(comms::SqlDouble{number})
                                           : comms::SqlValue(comms::SqlNull{});
      break;
    }
    case ValueKind::Str:
      column.value = comms::SqlText{std::get<std::string>(value)};
      break;
    case ValueKind::Status:
      column.value = comms::SqlText{std::string(verdict_word(std::get<Verdict>(value)))};
      break;
    case ValueKind::RunStatus:
      column.value = comms::SqlText{std::string(run_status_word(std::get<RunStatus>(value)))};
      break;
    case ValueKind::DomainStatus:
      column.value = comms::SqlText{value_get<DomainStatus>(value).value};
      break;
    default:
      return Error("`" + written +
                   "` is not one value a column can hold: a point, a list or a picture. Insert its "
                   "numbers instead, such as `" +
                   written + ".x`.");
  }
  return column;
}

// The marks follow the order of the columns, so the values must be bound in that same order. With
// no columns the text ends in "() VALUES ()", which MySQL takes as a row of column defaults.
std::string mysql_insert_statement(std::string_view table, std::span<const MysqlColumn> columns) {
  std::string names;
  std::string marks;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) {
      names += ", ";
      marks += ", ";
    }
    names += "`" + columns[i].name + "`";
    marks += "?";
  }
  return "INSERT INTO `" + std::string(table) + "` (" + names + ") VALUES (" + marks + ")";
}

// 0.5 gives 500,000,000 ns. Rounding keeps a product that lands just under a whole number from
// losing a nanosecond, and the range checked in mysql_check_settings keeps the result far from
// overflow.
std::chrono::nanoseconds mysql_step_limit(double timeout_seconds) {
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(timeout_seconds * 1e9)));
}

comms::InsertOutcome mysql_insert_part(comms::MysqlSlot& slot, const comms::MysqlLogin& login,
                                       std::string_view statement,
                                       std::span<const comms::SqlValue> values,
                                       std::chrono::nanoseconds step_limit,
                                       comms::MysqlClock::time_point deadline) {
  // Dropping a connection with another login must come before `held` is read: the insert then
  // starts on an empty slot and counts as a fresh try, which is not repeated.
  if (slot && !(slot->login == login)) slot.reset();
  // Noted before the insert, because the call works on the slot itself and its state afterwards
  // would not tell whether the connection was an old one.
  const bool held = slot.has_value();
  comms::InsertOutcome outcome =
      comms::mysql_insert_row(slot, login, statement, values, step_limit, deadline);
  // One more try on a fresh connection, but only when the held one failed before the row could
  // have reached the server: after that, a second try could store the row twice.
  if (held && outcome.kind == comms::InsertOutcome::Kind::Unreached && !outcome.row_may_exist) {
    // The failed connection has to go first, or the second try would meet it again. The deadline
    // is not renewed, so both tries share one budget.
    slot.reset();
    outcome = comms::mysql_insert_row(slot, login, statement, values, step_limit, deadline);
  }
  return outcome;
}

// `inserted` is absent here, not false: false is kept for a row the server refused. A connection
// failure therefore shows its message as the reason of `inserted`, and `error` stays absent.
MysqlInsertOutputs mysql_no_row_outputs(std::string reason) {
  return {not_applicable(std::move(reason)), not_applicable("no row was inserted"),
          not_applicable("the server was not asked")};
}

MysqlInsertOutputs mysql_insert_outputs(const comms::InsertOutcome& outcome) {
  switch (outcome.kind) {
    case comms::InsertOutcome::Kind::Inserted:
      // The id passes through a double, which holds whole numbers exactly up to 2^53.
      return {Value(true),
              Value(Scalar{static_cast<double>(outcome.insert_id), Dimension{.count = 1}, false}),
              not_applicable("the server took the row")};
    case comms::InsertOutcome::Kind::Refused:
      return {Value(false), not_applicable("the server refused the row"), Value(outcome.message)};
    // Unreached leaves the switch, since its reason depends on whether the row may exist.
    case comms::InsertOutcome::Kind::Unreached:
      break;
  }
  if (outcome.row_may_exist) {
    return mysql_no_row_outputs(outcome.message +
                                "; the row may have gone in, so it was not sent again");
  }
  return mysql_no_row_outputs(outcome.message);
}

Status MysqlInsertNode::bind(const NodeContext& context) {
  // The store is shared, not copied, so run sees the frame index and the preview flag as they
  // stand at that moment.
  state_ = context.state;
  return ok();
}

// The input wiring is taken out before reading because the reader refuses unknown keys. The
// settings are stored last, so a failed configure leaves the former ones in place. The connection
// is not touched; a changed login is noticed at the next insert.
Result<NodePorts> MysqlInsertNode::configure(const toml::Value& params) {
  VELMOR_TRY_ASSIGN(MysqlInsertSettings settings,
                    read_mysql_insert_params(params_without_inputs(params, {"verdict", "values"})));
  VELMOR_CHECK(mysql_check_settings(settings));
  VELMOR_TRY_ASSIGN(
      NodePorts ports,
      node_check_ports({input_port("verdict", ValueType::of(ValueTypeKind::Status), false),
                        list_input_port("values", ValueType::any())},
                       {output_port("inserted", ValueType::of(ValueTypeKind::Bool)),
                        output_port("insert_id", ValueType::f32(Dimension{.count = 1})),
                        output_port("error", ValueType::of(ValueTypeKind::String))}));
  settings_ = std::move(settings);
  return ports;
}

Result<NodeAnswer> MysqlInsertNode::run(const NodeInputs& inputs) {
  if (!settings_) return Error("mysql_insert was not configured");
  const MysqlInsertSettings& s = *settings_;
  // Tested first, so a part that `when` leaves out costs neither a secret read nor a connection.
  if (!log_when_takes(s.when, input_value(inputs, "verdict"))) {
    return answer_of(mysql_no_row_outputs("`when` left this part out"));
  }
  // Frame index 0 stands for no part, just like a missing state.
  if (!state_ || state_->frame_index == 0) {
    return answer_of(
        mysql_no_row_outputs("outside an inspection there is no part, so no row to insert"));
  }

  std::vector<MysqlColumn> columns;
  // An empty `time_column` means that the row has no time. Otherwise it comes first, ahead of the
  // values.
  if (!s.time_column.empty()) {
    const std::optional<std::int64_t> ms = log_frame_ms(*state_);
    columns.push_back({s.time_column, mysql_time_value(log_timestamp_of_ms(ms))});
  }
  const Value values = input_value(inputs, "values");
  if (const Array* list = std::get_if<Array>(&values.variant())) {
    const std::span<const std::string> labels = input_item_labels(inputs, "values");
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      // Labels and items are paired by position; the test keeps a shorter label list from being
      // read past its end.
      const std::string_view reference = i < labels.size() ? labels[i] : std::string_view();
      VELMOR_TRY_ASSIGN(MysqlColumn column, mysql_value_column(list->items[i], reference));
      columns.push_back(std::move(column));
    }
  }
  const std::string statement = mysql_insert_statement(s.table, columns);

  std::string password;
  if (!s.password.empty()) {
    Result<std::string> secret = read_secret(secrets_file_path(), s.password);
    // A secret that cannot be read gives absent outputs with the root error as the reason; the run
    // itself goes on.
    if (!secret.ok()) return answer_of(mysql_no_row_outputs(secret.error().root()));
    password = std::move(secret).value();
  }
  // This comes after the columns and the secret on purpose of order: a preview still reports a
  // value no column can hold or an unreadable secret, but never contacts the server.
  if (!state_->accumulate) {
    return answer_of(mysql_no_row_outputs(
        "a preview inserts nothing: this row would have gone to " + s.database + "." + s.table));
  }

  // The cast keeps the number intact because configure accepted only 1 to 65535.
  const comms::MysqlLogin login{s.host, static_cast<std::uint16_t>(s.port), s.user,
                                std::move(password), s.database};
  // The budget of 1.9 seconds starts here, after the secret is read, and covers a retry too. The
  // limit for one step is at most 1.5 seconds.
  const comms::MysqlClock::time_point deadline = comms::MysqlClock::now() + kMysqlPartBudget;
  std::vector<comms::SqlValue> row;
  row.reserve(columns.size());
  // Moved out in column order, to match the marks in the statement, which was already built from
  // the names.
  for (MysqlColumn& column : columns) row.push_back(std::move(column.value));
  const comms::InsertOutcome outcome =
      mysql_insert_part(connection_, login, statement, row, mysql_step_limit(s.timeout), deadline);
  return answer_of(mysql_insert_outputs(outcome));
}

std::unique_ptr<Node> new_mysql_insert_node() {
  return std::make_unique<MysqlInsertNode>();
}

}  // namespace velmor::nodes
