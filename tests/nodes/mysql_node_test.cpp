// The mysql_insert node as the runner drives it: settings, the parts that get no row, and rows
// against a real MariaDB server with real grants, the password read from a secrets file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "comms/mysql_server.hpp"
#include "comms/mysql_server_fake.hpp"
#include "node_test_support.hpp"
#include "nodes/builtin_registry.hpp"
#include "nodes/mysql_insert_node.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "toml/parse.hpp"

namespace velmor::nodes {
namespace {

namespace fs = std::filesystem;
using comms::testing::mariadb;

// Drives one mysql_insert node from its settings to the stored row and checks both ends: the
// outputs of each run and what the table holds afterwards. The fixture makes the node through the
// registry, binds it to a run state that the tests keep a handle on, and names a temporary secrets
// file in the environment. A test then makes its table, configures the node and runs it, changing
// the shared state between runs to move the frame, clear the clock or turn the run into a preview.
// Rows go to a shared MariaDB server, except in the last test, whose scripted fake holds back an
// answer.
Value not_applicable(std::string detail) {
  return Value(Absence{AbsentReason::not_applicable, std::move(detail)});
}

// A missing output fails the test without stopping it, and the empty Value gives the caller
// something to compare. The value is returned as a copy, so a caller may pass the temporary that
// run() returns.
Value mysql_output(const NodeAnswer& answer, std::string_view name) {
  for (const NamedValue& pair : answer) {
    if (pair.name == name) return pair.value;
  }
  ADD_FAILURE() << "no output " << name;
  return Value();
}

// A node made by the registry and bound to a run that has started its first frame.
class MysqlNode : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests use node_ and state_
  // without checking them for null.
  void SetUp() override {
    ASSERT_TRUE(mariadb().running()) << "the MariaDB test server is not running";
    NodeRegistry registry = registry_new();
    ASSERT_TRUE(register_builtin_nodes(registry).ok());
    auto made = registry_create_node(registry, "mysql_insert");
    ASSERT_TRUE(made.ok()) << made.error().text();
    // The node is moved out of a registry that ends with SetUp, so it has to work without it.
    node_ = std::move(*made);
    NodeContext context = NodeContext::create();
    // The fixture keeps its own pointer to the state the node is bound to. That is how a test can
    // change the frame, the clock or the preview flag after bind and have the next run see it.
    state_ = context.state;
    // Frame 0 counts as outside an inspection and gets no row, so the tests that insert start from
    // 1.
    state_->frame_index = 1;
    state_->clock = 1'800'000'000'120;  // 2027-01-15 08:00:00.120 UTC
    ASSERT_TRUE(node_->bind(context).ok());

    // Two layers of escaping meet here: the C++ literal leaves a backslash before the inner double
    // quote, and TOML then reads the pair as one quote. The check below ties the result to
    // kInsertPassword, so a change to either has to be made in both.
    const fs::path secrets = folder_.write("secrets.toml", "line7_db = \"l1ne7 pass'word\\\"\"\n");
    ASSERT_EQ(std::string("l1ne7 pass'word\""), comms::testing::kInsertPassword);
    env_.set("VELMOR_SECRETS", secrets.string());
  }

  // Dropping first gives an empty table whose AUTO_INCREMENT starts at 1 again, which the
  // insert_id checks count on. The ASSERT ends only this helper, not the test that called it.
  void make_table(const std::string& name, const std::string& columns) {
    ASSERT_EQ(mariadb().sql("DROP TABLE IF EXISTS quality." + name + "; CREATE TABLE quality." +
                            name + " (" + columns + ");"),
              "");
  }
  // Configures the node for the test server, logging in as the insert user.
  void configure(const std::string& table, const std::string& more = "",
                 const std::string& password = "line7_db") {
    // `password` is the key to look up in the secrets file, not the password itself. `more`
    // follows on a new line and must hold whole TOML lines that don't repeat port, table or
    // password, since TOML refuses a key given twice.
    const Result<NodePorts> ports =
        node_->configure(params("port = " + std::to_string(mariadb().port()) + "\ntable = '" +
                                table + "'\npassword = '" + password + "'\n" + more));
    ASSERT_TRUE(ports.ok()) << ports.error().text();
  }
  // A failed run counts as a test failure and yields an answer with no outputs, so the missing
  // value is not read. A run that is meant to fail has to call node_->run itself.
  NodeAnswer run(const NodeInputs& inputs) {
    Result<NodeAnswer> answer = node_->run(inputs);
    EXPECT_TRUE(answer.ok()) << answer.error().text();
    return answer.ok() ? *answer : NodeAnswer{};
  }

  std::unique_ptr<Node> node_;
  std::shared_ptr<StateStore> state_;
  // Members are destroyed in reverse order, so env_, which names a file in this folder, goes
  // first.
  velmor::test::TempFolder folder_{"mysql-node"};
  test::ScopedEnv env_;
};

// The wiring of `verdict` and `values` stands among the settings, as the loader hands them over.
TEST_F(MysqlNode, ConfigureRefusesAndKeepsTheEarlierSettings) {
  // This accepted configuration is the one that must survive the refusals below. It also shows
  // that a whole number will do for timeout.
  const Result<NodePorts> ports = node_->configure(
      params("table = 'kept'\ntimeout = 1\nverdict = 'result.verdict'\nvalues = ['gauge.width']"));
  ASSERT_TRUE(ports.ok()) << ports.error().text();
  // Inputs and then outputs go into one list, so a single comparison checks names and order.
  std::vector<std::string> names;
  for (const PortDecl& p : ports->inputs) names.push_back(p.name);
  for (const PortDecl& p : ports->outputs) names.push_back(p.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"verdict", "values", "inserted", "insert_id", "error"}));

  struct Case {
    std::string params;
    std::string message;  // the text, or its beginning when it ends in "..."
  };
  // Each entry has one fault. The first four fail while the settings are read and carry the
  // parsing context; the others are refused by checks on values that were read, and have no such
  // prefix. A host of one blank counts as empty, and `timeout = 2` is reported as 2.0.
  const std::vector<Case> cases = {
      {"colour = 'red'", "parsing mysql_insert params: unknown field `colour`..."},
      {"port = '3306'", "parsing mysql_insert params: invalid type: string \"3306\"..."},
      {"when = 'sometimes'", "parsing mysql_insert params: unknown variant `sometimes`..."},
      {"timeout = 'fast'", "parsing mysql_insert params: invalid type: string \"fast\"..."},
      {"table = 'a`b'",
       "`table` is `a`b`, and a name with a backquote in it cannot be quoted safely. Rename it."},
      {"time_column = '`'",
       "`time_column` is ```, and a name with a backquote in it cannot be quoted safely. Rename "
       "it."},
      {"table = ''", "`table` is empty. Name the table each part's row goes into."},
      {"host = ' '",
       "`host` is empty. Write the database server's address, such as 192.168.10.20."},
      {"port = 0", "port 0 is not a port; ports are 1 to 65535, and MySQL listens on 3306"},
      {"port = 65536", "port 65536 is not a port; ports are 1 to 65535, and MySQL listens on 3306"},
      {"timeout = 2", "timeout is from 0.05 to 1.5 seconds, and 2.0 is not"},
      {"timeout = 0.01", "timeout is from 0.05 to 1.5 seconds, and 0.01 is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Result<NodePorts> refused = node_->configure(params(c.params));
    ASSERT_FALSE(refused.ok());
    if (c.message.ends_with("...")) {
      EXPECT_TRUE(refused.error().text().starts_with(c.message.substr(0, c.message.size() - 3)))
          << refused.error().text();
    } else {
      EXPECT_EQ(refused.error().text(), c.message);
    }
  }
  // A preview names the table it would have used, which makes the settings in force visible
  // without a row. Seeing quality.kept after twelve refusals shows that none of them, `table = ''`
  // included, replaced the first table.
  state_->accumulate = false;
  EXPECT_EQ(mysql_output(run(logged_part(Value())), "inserted"),
            not_applicable("a preview inserts nothing: this row would have gone to quality.kept"));
}

TEST_F(MysqlNode, InsertsEveryValueKindWithThePasswordFromTheSecretsFile) {
  // A dot in a reference becomes an underscore in the column name, so `gauge.width` fills
  // gauge_width. The node fills inspected_at by itself, and DATETIME(3) keeps the clock's 120
  // milliseconds.
  make_table("every",
             "id BIGINT AUTO_INCREMENT PRIMARY KEY, inspected_at DATETIME(3), gauge_width DOUBLE, "
             "count_n BIGINT, ok TINYINT, picture TEXT, verdict TEXT, run TEXT, seal TEXT, "
             "missing DOUBLE, nan DOUBLE");
  configure("every");
  // The quote and the statement inside this text must arrive in the column as plain characters.
  const std::string picture = "x'); DROP TABLE inspections;--.png";
  // The first argument is the part's own verdict. The entry named verdict is a separate value for
  // a column, which is why the part passes while the row says fail. The integer is -(2^53 + 1),
  // which a double cannot hold, so a detour through floating point would change its last digit.
  const NodeInputs inputs =
      logged_part(Value(Verdict::pass),
                  {{"gauge.width", Value(Scalar{2.5, {}, false})},
                   {"count_n", Value(std::int64_t{-9007199254740993})},
                   {"ok", Value(true)},
                   {"picture", Value(picture)},
                   {"verdict", Value(Verdict::fail)},
                   {"run", Value(RunStatus::skipped)},
                   {"seal", Value(DomainStatus{"Seal", "leaking"})},
                   {"missing", Value(Absence{AbsentReason::none, "not measured"})},
                   {"nan", Value(Scalar{std::numeric_limits<double>::quiet_NaN(), {}, false})}});
  const NodeAnswer first = run(inputs);
  EXPECT_EQ(mysql_output(first, "inserted"), Value(true));
  EXPECT_EQ(mysql_output(first, "insert_id"), Value(Scalar{1, Dimension{.count = 1}, false}));
  EXPECT_EQ(mysql_output(first, "error"), not_applicable("the server took the row"));

  // The next part reuses the connection; a frame without a time gets NULL.
  state_->frame_index = 2;
  state_->clock.reset();
  EXPECT_EQ(mysql_output(run(inputs), "insert_id"), Value(Scalar{2, Dimension{.count = 1}, false}));

  // The client prints a null as the word NULL, so the IS NULL columns tell a real null from text.
  // A verdict or status is stored as its word, true as 1, and both the absent value and NaN as
  // NULL.
  EXPECT_EQ(
      mariadb().sql("SELECT id, inspected_at IS NULL, inspected_at, gauge_width, count_n, ok, "
                    "picture, verdict, run, seal, missing IS NULL, nan IS NULL "
                    "FROM quality.every ORDER BY id"),
      "1\t0\t2027-01-15 08:00:00.120\t2.5\t-9007199254740993\t1\t" + picture +
          "\tfail\tskipped\tleaking\t1\t1\n"
          "2\t1\tNULL\t2.5\t-9007199254740993\t1\t" +
          picture + "\tfail\tskipped\tleaking\t1\t1\n");
  EXPECT_NE(mariadb().sql("SHOW TABLES FROM quality"), "") << "no table was dropped";
}

TEST_F(MysqlNode, PartsThatGetNoRow) {
  make_table("quiet", "inspected_at DATETIME(3), n BIGINT");
  struct Case {
    std::string name;
    std::string more_params;
    std::string password;
    Value verdict;
    std::function<void(StateStore&)> change;
    std::string reason;  // the text, or a part of it when it starts with "..."
  };
  const std::vector<Case> cases = {
      {"fail without a verdict",
       "when = 'fail'",
       "line7_db",
       Value(),
       {},
       "`when` left this part out"},
      {"not_pass on a pass",
       "when = 'not_pass'",
       "line7_db",
       Value(Verdict::pass),
       {},
       "`when` left this part out"},
      {"fail on a warn",
       "when = 'fail'",
       "line7_db",
       Value(Verdict::warn),
       {},
       "`when` left this part out"},
      {"before the first frame", "", "line7_db", Value(), [](StateStore& s) { s.frame_index = 0; },
       "outside an inspection there is no part, so no row to insert"},
      {"a preview", "", "line7_db", Value(), [](StateStore& s) { s.accumulate = false; },
       "a preview inserts nothing: this row would have gone to quality.quiet"},
      {"a secret the file lacks",
       "",
       "absent_db",
       Value(),
       {},
       "... has no `absent_db`. Add `absent_db = \"…\"` to it on this machine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configure("quiet", c.more_params, c.password);
    // The state outlives each case, so it is put back before the case's own change. Otherwise the
    // preview case would turn the cases after it into previews.
    state_->frame_index = 1;
    state_->accumulate = true;
    if (c.change) c.change(*state_);
    const NodeAnswer answer = run(logged_part(c.verdict, {{"n", Value(std::int64_t{1})}}));
    const Value inserted = mysql_output(answer, "inserted");
    // The three dots are cut off and the rest is searched for anywhere in the detail, because the
    // words before it are not fixed.
    if (c.reason.starts_with("...")) {
      const auto* absence = std::get_if<Absence>(&inserted.variant());
      ASSERT_NE(absence, nullptr);
      EXPECT_NE(absence->detail.value_or("").find(c.reason.substr(3)), std::string::npos)
          << absence->detail.value_or("");
    } else {
      EXPECT_EQ(inserted, not_applicable(c.reason));
    }
    EXPECT_EQ(mysql_output(answer, "insert_id"), not_applicable("no row was inserted"));
    EXPECT_EQ(mysql_output(answer, "error"), not_applicable("the server was not asked"));
  }
  EXPECT_EQ(mariadb().sql("SELECT COUNT(*) FROM quality.quiet"), "0\n");

  // `not_pass` takes a part nothing could judge.
  configure("quiet", "when = 'not_pass'");
  // These runs use the state as the last case left it, frame 1 and not a preview. A case with a
  // change added at the end of the list would carry over to here.
  EXPECT_EQ(mysql_output(run(logged_part(Value(Verdict::none), {{"n", Value(std::int64_t{2})}})),
                         "inserted"),
            Value(true));

  // A value no column holds fails the run, and names the reference it came from.
  const Result<NodeAnswer> point =
      node_->run(logged_part(Value(), {{"edge.tip", Value(PointValue{})}}));
  ASSERT_FALSE(point.ok());
  EXPECT_EQ(point.error().text(),
            "`edge.tip` is not one value a column can hold: a point, a list or a picture. Insert "
            "its numbers instead, such as `edge.tip.x`.");
  EXPECT_EQ(mariadb().sql("SELECT COUNT(*) FROM quality.quiet"), "1\n");
}

TEST_F(MysqlNode, DuplicateKeyIsTheServersRefusal) {
  make_table("keyed", "part BIGINT PRIMARY KEY");
  // An empty time_column leaves the time out of the row; this table has no column for it.
  configure("keyed", "time_column = ''");
  ASSERT_EQ(mysql_output(run(logged_part(Value(), {{"part", Value(std::int64_t{7})}})), "inserted"),
            Value(true));
  const NodeAnswer twice = run(logged_part(Value(), {{"part", Value(std::int64_t{7})}}));
  // False means the server was asked and said no. When it was not asked at all, `inserted` is
  // absent with a reason instead.
  EXPECT_EQ(mysql_output(twice, "inserted"), Value(false));
  EXPECT_EQ(mysql_output(twice, "insert_id"), not_applicable("the server refused the row"));
  EXPECT_EQ(mysql_output(twice, "error"),
            Value(std::string("Duplicate entry '7' for key 'PRIMARY' (MySQL error 1062)")));
  // A refusal must not spoil the node for later parts, so a new key goes in straight after.
  EXPECT_EQ(mysql_output(run(logged_part(Value(), {{"part", Value(std::int64_t{8})}})), "inserted"),
            Value(true));
  EXPECT_EQ(mariadb().sql("SELECT part FROM quality.keyed ORDER BY part"), "7\n8\n");
}

TEST_F(MysqlNode, StoppedServerAnswersWithinTheTimeLimit) {
  make_table("runs", "id BIGINT AUTO_INCREMENT PRIMARY KEY, n BIGINT");
  configure("runs", "time_column = ''\ntimeout = 0.2");
  // This insert leaves a connection open, so the stop below breaks one that has been in use.
  ASSERT_EQ(mysql_output(run(logged_part(Value(), {{"n", Value(std::int64_t{1})}})), "inserted"),
            Value(true));

  mariadb().stop();
  const auto start = comms::MysqlClock::now();
  const NodeAnswer down = run(logged_part(Value(), {{"n", Value(std::int64_t{2})}}));
  // The limit checked is the budget for the whole part, not the 0.2 second timeout from the
  // settings.
  EXPECT_LT(comms::MysqlClock::now() - start, kMysqlPartBudget);
  EXPECT_EQ(mysql_output(down, "inserted"),
            not_applicable("127.0.0.1:" + std::to_string(mariadb().port()) +
                           " refused the connection: Connection refused"));
  EXPECT_EQ(mysql_output(down, "error"), not_applicable("the server was not asked"));

  std::string error;
  ASSERT_TRUE(mariadb().restart(error)) << error;
  // Nothing is configured again, so the node has to reconnect by itself. The part with n = 2 is
  // not kept for later: only 1 and 3 are in the table.
  EXPECT_EQ(mysql_output(run(logged_part(Value(), {{"n", Value(std::int64_t{3})}})), "inserted"),
            Value(true));
  EXPECT_EQ(mariadb().sql("SELECT n FROM quality.runs ORDER BY id"), "1\n3\n");
}

// A server that takes the row and never answers: no second copy is sent, and the answer says the
// row may be in the table.
TEST_F(MysqlNode, AnUnansweredRowIsNotSentAgain) {
  // The fake's handler counts while the test waits inside run, hence the atomic. It is captured by
  // reference and counts across connections, so it must be declared before the server and outlive
  // it.
  std::atomic<int> executes{0};
  comms::testing::FakeMysqlServer server([&](comms::testing::FakePeer& peer, int) {
    // The first argument of write is the packet's sequence number: the greeting is 0, the client's
    // login 1 and the OK 2. Each later command starts again at 0, so its answer is 1.
    peer.write(0, comms::testing::fake_greeting(comms::testing::kFakeAllCapabilities,
                                                "0123456789abcdefghij", "mysql_native_password"));
    peer.read();
    peer.write(2, comms::testing::fake_ok());
    for (;;) {
      const std::string p = peer.read();
      if (!peer.ok() || p.empty()) return;
      if (p[0] == 0x16) comms::testing::fake_answer_prepare(peer, 1, 1);
      // The counter moves only for an execute packet, since && stops at the first test for others.
      // The first makes it 1 and gets no answer; the second makes it 2 and gets an OK with insert
      // id 9.
      if (p[0] == 0x17 && ++executes > 1) peer.write(1, comms::testing::fake_ok(9));
      // The first execute goes unanswered until the client gives up on it.
    }
  });
  // The configure helper would point the node at the MariaDB port, so the settings are written out
  // here.
  ASSERT_TRUE(node_
                  ->configure(params("port = " + std::to_string(server.port()) +
                                     "\ntime_column = ''\ntimeout = 0.2"))
                  .ok());
  const NodeAnswer lost = run(logged_part(Value(), {{"n", Value(std::int64_t{1})}}));
  const Value inserted = mysql_output(lost, "inserted");
  const auto* absence = std::get_if<Absence>(&inserted.variant());
  ASSERT_NE(absence, nullptr);
  EXPECT_TRUE(absence->detail.value_or("").ends_with(
      "; the row may have gone in, so it was not sent again"))
      << absence->detail.value_or("");
  // One execute on one connection rules out a second copy, both on the same connection and on a
  // new one.
  EXPECT_EQ(executes, 1);
  EXPECT_EQ(server.connections(), 1);

  // The next part connects afresh.
  EXPECT_EQ(mysql_output(run(logged_part(Value(), {{"n", Value(std::int64_t{2})}})), "insert_id"),
            Value(Scalar{9, Dimension{.count = 1}, false}));
  EXPECT_EQ(server.connections(), 2);
}

}  // namespace
}  // namespace velmor::nodes
