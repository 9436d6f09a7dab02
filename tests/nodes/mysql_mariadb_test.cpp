// The client and the node's insert against a real MariaDB server with real grants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "comms/mysql_client.hpp"
#include "comms/mysql_server.hpp"
#include "nodes/mysql_insert_node.hpp"

namespace velmor::nodes {
namespace {

using namespace std::chrono_literals;
using comms::testing::kInsertPassword;
using comms::testing::kInsertUser;
using comms::testing::mariadb;

// The port is read from the running test server at each call, while the address and database are
// fixed.
comms::MysqlLogin login_as(const std::string& user, const std::string& password) {
  return comms::MysqlLogin{"127.0.0.1", mariadb().port(), user, password, "quality"};
}

// Goes through the node's own insert, including its retry on a dead held connection, with the
// node's part budget counted from this call.
comms::InsertOutcome insert(comms::MysqlSlot& slot, const comms::MysqlLogin& login,
                            const std::string& statement, const std::vector<comms::SqlValue>& row,
                            std::chrono::milliseconds step = 500ms) {
  return mysql_insert_part(slot, login, statement, row, step,
                           comms::MysqlClock::now() + kMysqlPartBudget);
}

// The tests share one server, so each works on a table of its own.
class MariaDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing server gives this
    // one message instead of a row of connection errors.
    ASSERT_TRUE(mariadb().running()) << "the MariaDB test server is not running";
  }
  void make_table(const std::string& name, const std::string& columns) {
    // Dropping first removes rows left by an earlier run, so ids start at 1 again and the counts
    // hold. Success prints nothing, hence the comparison with an empty string.
    ASSERT_EQ(mariadb().sql("DROP TABLE IF EXISTS quality." + name + "; CREATE TABLE quality." +
                            name + " (" + columns + ");"),
              "");
  }
};

TEST_F(MariaDb, InsertsEveryValueKindAsItsColumnType) {
  make_table("every",
             "id BIGINT AUTO_INCREMENT PRIMARY KEY, inspected_at DATETIME(3), gauge_width DOUBLE, "
             "count_n BIGINT, ok TINYINT, picture TEXT, verdict TEXT, missing DOUBLE, nan DOUBLE");
  // Quotes and SQL inside the value must come back unchanged, which shows that it travels as a
  // bound parameter and never becomes part of the statement text.
  const std::string picture = "x'); DROP TABLE inspections;--.png";
  std::vector<MysqlColumn> columns = {
      {"inspected_at", mysql_time_value("2026-10-27T14:03:09.120Z")}};
  // The big integer is -(2^53 + 1), which a double cannot represent; passing through one would
  // bring it back ending in 2 instead of 3. The absent value and the NaN should both arrive as
  // NULL.
  const std::vector<std::pair<Value, std::string>> inputs = {
      {Value(Scalar{2.5, {}, false}), "gauge.width"},
      {Value(std::int64_t{-9007199254740993}), "count_n"},
      {Value(true), "ok"},
      {Value(picture), "picture"},
      {Value(Verdict::fail), "verdict"},
      {Value(Absence{}), "missing"},
      {Value(Scalar{std::numeric_limits<double>::quiet_NaN(), {}, false}), "nan"}};
  for (const auto& [value, reference] : inputs) {
    columns.push_back(mysql_value_column(value, reference).value());
  }
  std::vector<comms::SqlValue> row;
  // Values are taken in column order, because the placeholders are matched to them by position
  // alone.
  for (const MysqlColumn& c : columns) row.push_back(c.value);
  const std::string statement = mysql_insert_statement("every", columns);

  comms::MysqlSlot slot;
  const comms::MysqlLogin login = login_as(kInsertUser, kInsertPassword);
  const comms::InsertOutcome first = insert(slot, login, statement, row);
  ASSERT_EQ(first.kind, comms::InsertOutcome::Kind::Inserted) << first.message;
  EXPECT_EQ(first.insert_id, 1u);
  EXPECT_EQ(insert(slot, login, statement, row).insert_id, 2u);
  // The result is one line with tabs between the columns. `IS NULL` prints 1, so the two closing
  // ones stand for the absent value and the NaN.
  EXPECT_EQ(mariadb().sql("SELECT inspected_at, gauge_width, count_n, ok, picture, verdict, "
                          "missing IS NULL, nan IS NULL FROM quality.every WHERE id = 1"),
            "2026-10-27 14:03:09.120\t2.5\t-9007199254740993\t1\t" + picture + "\tfail\t1\t1\n");
}

TEST_F(MariaDb, RefusedLoginsAndAUserWithoutPassword) {
  make_table("plain", "n BIGINT");
  const std::string statement = "INSERT INTO `plain` (`n`) VALUES (?)";
  comms::MysqlSlot slot;
  const comms::InsertOutcome wrong =
      insert(slot, login_as(kInsertUser, "not it"), statement, {comms::SqlBigInt{1}});
  EXPECT_EQ(wrong.kind, comms::InsertOutcome::Kind::Refused);
  // Checks the start and the end of the message and leaves out the middle, where the server names
  // the client's host.
  EXPECT_EQ(wrong.message.rfind("Access denied for user 'velmor'", 0), 0u) << wrong.message;
  EXPECT_TRUE(wrong.message.ends_with("(MySQL error 1045)")) << wrong.message;
  EXPECT_FALSE(slot.has_value());

  // The refused login left the slot empty, so this call logs in afresh as the user without a
  // password. The count of 1 afterwards shows that the refused attempt stored nothing.
  const comms::InsertOutcome open =
      insert(slot, login_as(comms::testing::kOpenUser, ""), statement, {comms::SqlBigInt{1}});
  EXPECT_EQ(open.kind, comms::InsertOutcome::Kind::Inserted) << open.message;
  EXPECT_EQ(open.insert_id, 0u) << "no AUTO_INCREMENT column";
  EXPECT_EQ(mariadb().sql("SELECT COUNT(*) FROM quality.plain"), "1\n");
}

// A refused row is an answer, not a broken connection, so the slot must stay filled. This holds
// for a duplicate key and for an unknown table alike.
TEST_F(MariaDb, ServerRefusalsKeepTheConnection) {
  make_table("keyed", "part BIGINT PRIMARY KEY");
  const comms::MysqlLogin login = login_as(kInsertUser, kInsertPassword);
  comms::MysqlSlot slot;
  const std::string statement = "INSERT INTO `keyed` (`part`) VALUES (?)";
  ASSERT_EQ(insert(slot, login, statement, {comms::SqlBigInt{7}}).kind,
            comms::InsertOutcome::Kind::Inserted);
  const comms::InsertOutcome twice = insert(slot, login, statement, {comms::SqlBigInt{7}});
  ASSERT_EQ(twice.kind, comms::InsertOutcome::Kind::Refused);
  EXPECT_EQ(twice.message, "Duplicate entry '7' for key 'PRIMARY' (MySQL error 1062)");
  EXPECT_TRUE(slot.has_value());
  const MysqlInsertOutputs outputs = mysql_insert_outputs(twice);
  // False, not absent: the server was asked and said no. Its message becomes the `error` output
  // word for word.
  EXPECT_EQ(outputs.inserted, Value(false));
  EXPECT_EQ(outputs.error, Value(twice.message));
  EXPECT_EQ(outputs.insert_id,
            Value(Absence{AbsentReason::not_applicable, "the server refused the row"}));

  const comms::InsertOutcome no_table =
      insert(slot, login, "INSERT INTO `nope` (`part`) VALUES (?)", {comms::SqlBigInt{8}});
  EXPECT_EQ(no_table.message, "Table 'quality.nope' doesn't exist (MySQL error 1146)");
  // A good row after two refusals shows that the connection still works. The table then holds the
  // parts 7 and 8.
  EXPECT_EQ(insert(slot, login, statement, {comms::SqlBigInt{8}}).kind,
            comms::InsertOutcome::Kind::Inserted);
  EXPECT_EQ(mariadb().sql("SELECT COUNT(*) FROM quality.keyed"), "2\n");
}

// `login` is built once and used throughout, so the test relies on the server keeping its port
// across restarts.
TEST_F(MariaDb, StoppedAndRestartedServer) {
  make_table("runs", "id BIGINT AUTO_INCREMENT PRIMARY KEY, n BIGINT");
  const comms::MysqlLogin login = login_as(kInsertUser, kInsertPassword);
  const std::string statement = "INSERT INTO `runs` (`n`) VALUES (?)";
  comms::MysqlSlot slot;
  ASSERT_EQ(insert(slot, login, statement, {comms::SqlBigInt{1}}).kind,
            comms::InsertOutcome::Kind::Inserted);

  // Restarted between two parts: the held connection is found dead and the row goes in at once,
  // once.
  std::string error;
  ASSERT_TRUE(mariadb().restart(error)) << error;
  const comms::InsertOutcome after = insert(slot, login, statement, {comms::SqlBigInt{2}});
  EXPECT_EQ(after.kind, comms::InsertOutcome::Kind::Inserted) << after.message;
  // Two rows and no repeated 2: the retry sent the row a single time.
  EXPECT_EQ(mariadb().sql("SELECT n FROM quality.runs ORDER BY id"), "1\n2\n");

  // Stopped: every call answers within its limits, and no connection is kept.
  mariadb().stop();
  // Two rounds because they start differently: the first finds a dead connection in the slot, the
  // second an empty slot. Both must end with the same message.
  for (int part = 0; part < 2; ++part) {
    const auto start = comms::MysqlClock::now();
    const comms::InsertOutcome down = insert(slot, login, statement, {comms::SqlBigInt{3}}, 200ms);
    // The whole part budget is the limit here, not the 200 ms step, since a call may consist of
    // several steps.
    EXPECT_LT(comms::MysqlClock::now() - start, kMysqlPartBudget);
    EXPECT_EQ(down.kind, comms::InsertOutcome::Kind::Unreached);
    EXPECT_EQ(down.message, "127.0.0.1:" + std::to_string(login.port) +
                                " refused the connection: Connection refused");
    EXPECT_FALSE(slot.has_value());
    EXPECT_EQ(mysql_insert_outputs(down).inserted,
              Value(Absence{AbsentReason::not_applicable, down.message}));
  }
  ASSERT_TRUE(mariadb().restart(error)) << error;
  EXPECT_EQ(insert(slot, login, statement, {comms::SqlBigInt{4}}).kind,
            comms::InsertOutcome::Kind::Inserted);
  // The 3 is missing because neither attempt reached the stopped server, and nothing was queued
  // for later. The 4 went in through the same slot after the restart.
  EXPECT_EQ(mariadb().sql("SELECT n FROM quality.runs ORDER BY id"), "1\n2\n4\n");
}

}  // namespace
}  // namespace velmor::nodes
