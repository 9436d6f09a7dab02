/*
 * Checks the parts of the MySQL insert node that need no server: validating settings, turning node
 * values into columns, building the statement and mapping an outcome to the node's outputs. In use
 * they follow one another, as the columns supply both the names in the statement and the values
 * bound to it. The tests compare exact texts, because the messages are what the user gets to read.
 */
#include "nodes/mysql_insert_node.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velmor::nodes {
namespace {

// Cases with two faults pin the order: a backquote in `time_column` is reported before a blank
// table, and a blank table before an empty host. Names made of spaces or tabs count as empty.
TEST(MysqlInsertSettings, ConfigureChecksInOrder) {
  struct Case {
    // Applied to freshly defaulted settings, so the first case, which changes nothing, shows that
    // the defaults themselves pass.
    std::function<void(MysqlInsertSettings&)> change;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {[](auto&) {}, ""},
      {[](auto& s) { s.timeout = 1.5; }, ""},
      {[](auto& s) { s.timeout = 0.05; }, ""},
      {[](auto& s) { s.port = 65535; }, ""},
      {[](auto& s) { s.table = "a`b"; },
       "`table` is `a`b`, and a name with a backquote in it cannot be quoted safely. Rename it."},
      {[](auto& s) {
         s.time_column = "t`";
         s.table = " ";
       },
       "`time_column` is `t``, and a name with a backquote in it cannot be quoted safely. Rename "
       "it."},
      {[](auto& s) {
         s.table = " \t";
         s.host = "";
       },
       "`table` is empty. Name the table each part's row goes into."},
      {[](auto& s) { s.host = "  "; },
       "`host` is empty. Write the database server's address, such as 192.168.10.20."},
      {[](auto& s) { s.port = 0; },
       "port 0 is not a port; ports are 1 to 65535, and MySQL listens on 3306"},
      {[](auto& s) { s.port = 65536; },
       "port 65536 is not a port; ports are 1 to 65535, and MySQL listens on 3306"},
      {[](auto& s) { s.timeout = 2; }, "timeout is from 0.05 to 1.5 seconds, and 2.0 is not"},
      {[](auto& s) { s.timeout = std::nan(""); },
       "timeout is from 0.05 to 1.5 seconds, and NaN is not"},
  };
  for (const Case& c : cases) {
    MysqlInsertSettings settings;
    c.change(settings);
    const Status status = mysql_check_settings(settings);
    EXPECT_EQ(status.ok() ? std::string() : status.error().text(), c.message);
  }
}

// Dots in a reference become underscores, so `gauge.width` fills the column `gauge_width`.
// Infinity is stored as NULL, and a domain status contributes its state without the domain's name.
TEST(MysqlInsertRow, ColumnsFromValues) {
  auto column = [](const Value& v, const std::string& reference) {
    return mysql_value_column(v, reference).value();
  };
  EXPECT_EQ(column(Value(Scalar{1.25, {}, false}), "gauge.width").name, "gauge_width");
  EXPECT_EQ(column(Value(Scalar{1.25, {}, false}), "gauge.width").value,
            comms::SqlValue(comms::SqlDouble{1.25}));
  EXPECT_EQ(column(Value(Scalar{-INFINITY, {}, false}), "a").value,
            comms::SqlValue(comms::SqlNull{}));
  EXPECT_EQ(column(Value(std::int64_t{4}), "").value, comms::SqlValue(comms::SqlBigInt{4}));
  EXPECT_EQ(column(Value(RunStatus::skipped), "r").value,
            comms::SqlValue(comms::SqlText{"skipped"}));
  EXPECT_EQ(column(Value(DomainStatus{"Seal", "leaking"}), "s").value,
            comms::SqlValue(comms::SqlText{"leaking"}));

  // A point has several numbers and no single column value, so it is refused with a hint to pick
  // one of them.
  auto point = mysql_value_column(Value(PointValue{}), "edge.tip");
  ASSERT_FALSE(point.ok());
  EXPECT_EQ(point.error().text(),
            "`edge.tip` is not one value a column can hold: a point, a list or a picture. Insert "
            "its numbers instead, such as `edge.tip.x`.");
  auto quoted = mysql_value_column(Value(true), "a`b");
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().text(), "`a`b` cannot be a column name");
}

TEST(MysqlInsertRow, StatementAndTime) {
  // With no columns the statement is still valid MySQL and inserts a row of defaults.
  EXPECT_EQ(mysql_insert_statement("inspections", {}), "INSERT INTO `inspections` () VALUES ()");
  const std::vector<MysqlColumn> columns = {{"inspected_at", comms::SqlNull{}},
                                            {"gauge_width", comms::SqlNull{}}};
  EXPECT_EQ(mysql_insert_statement("t", columns),
            "INSERT INTO `t` (`inspected_at`, `gauge_width`) VALUES (?, ?)");
  // The ISO form is rewritten for DATETIME: the `T` becomes a space, the `Z` is dropped and the
  // milliseconds stay. A missing time becomes NULL.
  EXPECT_EQ(mysql_time_value("2026-10-27T14:03:09.120Z"),
            comms::SqlValue(comms::SqlText{"2026-10-27 14:03:09.120"}));
  EXPECT_EQ(mysql_time_value(std::nullopt), comms::SqlValue(comms::SqlNull{}));
  EXPECT_EQ(mysql_step_limit(0.05), std::chrono::nanoseconds(50'000'000));
}

// An output without a value carries an absence with its reason. When the server was not reached,
// all three outputs are absent, and `inserted` holds the connection error rather than false, since
// false stands for a row the server refused.
TEST(MysqlInsertOutputs, OneAnswerPerOutcome) {
  const MysqlInsertOutputs in = mysql_insert_outputs(comms::InsertOutcome::inserted(12));
  EXPECT_EQ(in.inserted, Value(true));
  EXPECT_EQ(in.insert_id, Value(Scalar{12, Dimension{.count = 1}, false}));
  EXPECT_EQ(in.error, Value(Absence{AbsentReason::not_applicable, "the server took the row"}));
  const MysqlInsertOutputs none =
      mysql_insert_outputs(comms::InsertOutcome::unreached("no answer within 500 ms"));
  EXPECT_EQ(none.inserted, Value(Absence{AbsentReason::not_applicable, "no answer within 500 ms"}));
  EXPECT_EQ(none.insert_id, Value(Absence{AbsentReason::not_applicable, "no row was inserted"}));
  EXPECT_EQ(none.error, Value(Absence{AbsentReason::not_applicable, "the server was not asked"}));
}

}  // namespace
}  // namespace velmor::nodes
