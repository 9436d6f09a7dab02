// `velmor comms test`: the stages run against the inspection live on a target folder (for the
// listen and run stages, the live slot running as a `velmor run --online --follow` child), the
// rows they give, and the desk's refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/comms/comms_test.hpp"
#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "comms/line.hpp"
#include "comms/peers.hpp"
#include "comms_ads/fake.hpp"
#include "records/target_slots.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using cli::TestStep;
using test::CommsRow;

using test::comms_node;

// `more` is added to Send results' settings.
std::string stage_flow(const std::string& link, const std::string& roots = "TRIG RES",
                       const std::string& more = "") {
  // `roots` is split at its first space, so "TRIG RES" gives TRIG to the trigger and RES to Send
  // results. With no space `find` returns npos, and npos + 1 wraps to 0, so one word would serve
  // as both roots.
  const std::string request = roots.substr(0, roots.find(' '));
  const std::string answer = roots.substr(roots.find(' ') + 1);
  // The answer's `n` takes its value from `ask.request.recipe`, which names the trigger by its
  // node id and its field by name. A design value of 12 therefore has to come back as n = 12,
  // which the rows of the run stage are checked against.
  return "[flow]\nstart = \"ask\"\n\n[[node]]\nid = \"ask\"\ntype = \"trigger\"\nnext = "
         "\"tell\"\nparams = { link = \"" +
         link + "\", root = \"" + request +
         "\", field = [{ name = \"recipe\", type = \"int\", design = 12 }] }\n\n" +
         comms_node(
             "tell", "send_results",
             "{ link = \"" + link + "\", root = \"" + answer +
                 "\", field = [{ name = \"n\", type = \"int\", value = \"ask.request.recipe\" "
                 "}]" +
                 more + " }");
}

// Serves as the failure message of the checks below: when a row count or a word is off, the whole
// run is printed, one line per row with its extra fields as JSON.
std::string rows_text(const std::vector<TestStep>& rows) {
  std::string text;
  for (const TestStep& row : rows) {
    text += row.step + (row.ok ? " ok " : " FAIL ") + row.said + " " + row.extra.dump() + "\n";
  }
  return text;
}

// A test writes the links and the target folder in either order, but both before it calls `stage`,
// which runs the stage inside the test process. Where the link is a server, `start_line` has to
// come first too, or the listen stage finds nobody on the port.
class CommsTestStage : public test::CommsFolderTest {
 protected:
  CommsTestStage() : CommsFolderTest("stage") {}
  void links(const std::string& text) { folder_.write("home/links.toml", text); }
  // A target folder whose live slot holds this pipeline.
  std::filesystem::path target(const std::string& pipeline) {
    // The pipeline goes into slot a each time, so a second call in one test replaces the first
    // pipeline under the same folder. The table of setup cases relies on this.
    folder_.write("line/slots/a/pipeline.toml", "format_version = 2\n\n" + pipeline);
    // EXPECT and not ASSERT: a fatal assertion returns from the function without a value, which
    // does not compile in one that returns a path.
    EXPECT_TRUE(target_state_write(folder_ / "line", TargetState{Slot::a, {}}).ok());
    return folder_ / "line";
  }
  std::vector<TestStep> stage(const std::filesystem::path& line, const std::string& which,
                              const std::optional<std::string>& link = std::nullopt) {
    std::vector<TestStep> rows;
    // The rows come back through the last argument. The exit code is worked out from them
    // separately, by `stage_exit_code`.
    cli::comms_test_stage(std::nullopt, line, link, which, rows);
    return rows;
  }
  // The live slot run as the line runs it, until the test ends.
  void start_line(const std::filesystem::path& line) {
    // The child reads the pipeline file in slot a directly, so `target` must have written it.
    // Having started it does not mean that it listens yet, which is why the tests ask the listen
    // stage again and again afterwards. Its output goes to line.out in the test's folder.
    running_ = std::make_unique<comms::test_peers::PeerProcess>(
        std::vector<std::string>{VELMOR_BIN_DIR "/velmor", "run",
                                 (line / "slots" / "a" / "pipeline.toml").string(), "--online",
                                 "--follow"},
        folder_ / "line.out");
  }
  // Held by the fixture and not by the test body, so the child is let go after a failed ASSERT as
  // well. Members of this class are destroyed before those of its base, so this happens while the
  // base's folder still exists.
  std::unique_ptr<comms::test_peers::PeerProcess> running_;
};

TEST_F(CommsTestStage, TcpServerListenAndRun) {
  // The number has to be known before anything listens: it is written into links.toml, and the
  // first listen stage must find the port silent.
  const std::string port = std::to_string(comms::test_peers::free_port());
  links(
      "[[link]]\nname = \"cell\"\nprotocol = \"tcp\"\nrole = \"server\"\nbind = \"0.0.0.0\"\n"
      "port = " +
      port + "\n");
  const std::filesystem::path line = target(stage_flow("cell"));
  // Nothing has been started yet. The first row still passes, since the target and its link can be
  // read, and only the `listening` row fails.
  std::vector<TestStep> stopped = stage(line, "listen");
  ASSERT_EQ(stopped.size(), 2u) << rows_text(stopped);
  EXPECT_TRUE(stopped[0].ok) << rows_text(stopped);
  EXPECT_EQ(stopped[1].step, "listening");
  EXPECT_FALSE(stopped[1].ok);
  EXPECT_EQ(stopped[1].extra["port"], std::stoi(port));
  EXPECT_NE(stopped[1].said.find("nothing listens on :" + port), std::string::npos);
  // A stage that ran and failed ends with 7, which keeps it apart from the 3 of a setup row.
  EXPECT_EQ(cli::stage_exit_code(stopped), 7);

  start_line(line);
  std::vector<TestStep> heard;
  // Starting the child takes an unknown time, so the stage is repeated up to 100 times with 100 ms
  // between tries, at least ten seconds in all. The loop leaves at the first success. If none
  // comes, the checks after it report the rows of the last try.
  for (int i = 0; i < 100; ++i) {
    heard = stage(line, "listen");
    if (heard.size() == 2 && heard[1].ok) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_TRUE(heard[1].ok) << rows_text(heard);
  EXPECT_EQ(heard[1].extra["probed"], "127.0.0.1:" + port);

  // Here the stage plays the PLC against the running child. The recipe's design value goes out as
  // the 12 in `TRIG,12`, passes through `ask.request.recipe` into `n`, and returns as the last
  // item of `RES,1,12`.
  const std::vector<TestStep> ran = stage(line, "run");
  ASSERT_EQ(ran.size(), 4u) << rows_text(ran);
  EXPECT_EQ(ran[0].said, "sent TRIG,12 to :" + port);
  EXPECT_EQ(ran[2].said, "answered RES,1,12") << rows_text(ran);
  EXPECT_EQ(ran[2].extra["fields"].dump(), R"([{"name":"n","type":"int","value":12}])");
  EXPECT_EQ(ran[3].step, "done");
  EXPECT_EQ(cli::stage_exit_code(ran), 0);
}

TEST_F(CommsTestStage, ModbusServerRun) {
  const std::string port = std::to_string(comms::test_peers::free_port());
  links(
      "[[link]]\nname = \"cell\"\nprotocol = \"modbus_tcp\"\nrole = \"server\"\nbind = "
      "\"127.0.0.1\"\nport = " +
      port + "\n");
  // The inspection cannot vouch for this part: the answer is still an ok row.
  std::string pipeline = stage_flow("cell", "100 200", ", trust = \"ask.request.good\"");
  // Must match the text in `stage_flow` character for character. If it did not, `find` would
  // return npos and `replace` would throw std::out_of_range.
  const std::string recipe = "{ name = \"recipe\", type = \"int\", design = 12 }";
  // `trust` points at `good`, so the trigger needs that field. Its design value of false makes the
  // stage's own request lead to the answer that is not vouched for, with no other input needed.
  pipeline.replace(pipeline.find(recipe), recipe.size(),
                   recipe + ", { name = \"good\", type = \"bool\", design = false }");
  const std::filesystem::path line = target(pipeline);
  start_line(line);
  std::vector<TestStep> heard;
  for (int i = 0; i < 100; ++i) {
    heard = stage(line, "listen");
    if (heard.size() == 2 && heard[1].ok) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(heard.size(), 2u) << rows_text(heard);
  EXPECT_TRUE(heard[1].ok) << rows_text(heard);
  EXPECT_EQ(heard[1].extra["probed"], "127.0.0.1:" + port);
  const std::vector<TestStep> ran = stage(line, "run");
  ASSERT_EQ(ran.size(), 4u) << rows_text(ran);
  EXPECT_EQ(ran[0].said, "raised Trigger with recipe = 12, good = FALSE");
  EXPECT_TRUE(ran[2].ok);
  // `ok` and `valid` say different things: the row is ok because the answer arrived over the link,
  // while `valid` carries the inspection's own verdict that it could not judge the part.
  EXPECT_EQ(ran[2].extra["valid"], false) << rows_text(ran);
  // With the roots "100 200" the request starts at register 100 and the answer at 200. The flags
  // are bits of register 200, and `n` follows in 201 with the recipe's 12.
  EXPECT_EQ(ran[2].said,
            "answered 200.1 = true, 200.2 = false, 201:int = 12, with ResultValid FALSE: the link "
            "works and the inspection could not judge this part, which the PLC must treat as not "
            "inspected");
  // Compares the end of the text only: the last match has to start exactly one suffix length
  // before the end. What stands before it is left open.
  EXPECT_EQ(ran[3].said.rfind(" dropped Trigger; no PLC was written to"),
            ran[3].said.size() - std::string(" dropped Trigger; no PLC was written to").size());

  // pymodbus, as the next PLC to connect, finds Trigger down.
  folder_.write("read.py", R"(import logging, sys
logging.disable(logging.CRITICAL)
from pymodbus.client import ModbusTcpClient
client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=1, retries=0)
if not client.connect():
    print("no connection"); sys.exit(1)
answer = client.read_holding_registers(100, 1)
print("error" if answer.isError() else answer.registers[0] & 1)
client.close()
)");
  // The script gets the port as its argument, reads register 100 and masks its lowest bit, where
  // Trigger is. A refused connection or a Modbus error prints a word instead of a number, so
  // neither can pass for a lowered Trigger.
  const test::ProgramOutput read =
      test::run_program({(folder_ / "read.py").string(), port}, comms::test_peers::python());
  EXPECT_EQ(read.out, "0\n") << read.err;
}

// An ADS link connects out to the PLC: listen probes our ADS fake, and the run stage is a design
// run that writes nothing to it.
TEST_F(CommsTestStage, AdsDesignRun) {
  // The target can be written before the links because the flow names its link only as `plc`. The
  // port is not known until the fake device runs.
  const std::filesystem::path line = target(stage_flow("plc", "MAIN.req MAIN.ans"));
  // Port 0 lets the system choose, and `device->port()` then tells which port goes into
  // links.toml. The fake is given the request's symbols and none under MAIN.ans, as the answer is
  // only described in this run.
  auto device = ads::start_fake_ads_device(
      "127.0.0.1:0", {{"MAIN.req.Trigger", "BOOL"}, {"MAIN.req.recipe", "DINT"}}, true, ~0ULL);
  ASSERT_TRUE(device.ok()) << device.error().text();
  links("[[link]]\nname = \"plc\"\nprotocol = \"ads\"\nhost = \"127.0.0.1\"\ntcp_port = " +
        std::to_string(device->port()) +
        "\nnet_id = \"127.0.0.1.1.1\"\nsource_net_id = \"127.0.0.2.1.1\"\n");
  const std::vector<TestStep> heard = stage(line, "listen");
  // One row and not two: when Velmor is the side that connects, there is no port of its own to
  // look for and so no `listening` row. `connects_in` is what tells the desk this.
  ASSERT_EQ(heard.size(), 1u) << rows_text(heard);
  EXPECT_TRUE(heard[0].ok) << rows_text(heard);
  EXPECT_EQ(heard[0].extra["connects_in"], false);
  const std::vector<TestStep> ran = stage(line, "run");
  ASSERT_EQ(ran.size(), 4u) << rows_text(ran);
  // 12 is the design value in the pipeline, not something read from the device.
  EXPECT_EQ(ran[0].said, "design values: recipe = 12");
  EXPECT_EQ(ran[1].step, "busy");
  EXPECT_TRUE(ran[1].ok) << rows_text(ran);
  // `rfind` with position 0 tests for a prefix: it can match at the very start only.
  EXPECT_EQ(ran[2].said.rfind("would write ", 0), 0u) << rows_text(ran);
  EXPECT_EQ(ran[3].said,
            "nothing was written: Velmor connects out on 'plc', so the PLC's half is the PLC's");
  EXPECT_EQ(cli::stage_exit_code(ran), 0);
}

TEST_F(CommsTestStage, DesignRunAndSetupRows) {
  // Both links stand in one file, so the cases below choose between them by pipeline alone.
  // `other`, `third` and `gone` are left out on purpose: they occur only in pipelines or as the
  // link asked for.
  links(
      "[[link]]\nname = \"cell\"\nprotocol = \"memory\"\n\n[[link]]\nname = \"wire\"\n"
      "protocol = \"modbus_rtu\"\nport = \"/dev/ttyS9\"\n");
  const std::filesystem::path line = target(stage_flow("cell"));
  const std::vector<TestStep> ran = stage(line, "run");
  ASSERT_EQ(ran.size(), 4u) << rows_text(ran);
  EXPECT_EQ(ran[0].said, "design values: recipe = 12");
  EXPECT_TRUE(ran[1].ok) << rows_text(ran);
  EXPECT_EQ(ran[2].said.rfind("would write ", 0), 0u) << rows_text(ran);
  // The row must say `would write` in one voice: neither a second wording for sending nor a
  // trailing remark about the design run may slip in.
  EXPECT_EQ(ran[2].said.find("would send"), std::string::npos) << rows_text(ran);
  EXPECT_EQ(ran[2].said.find("; a design run"), std::string::npos) << rows_text(ran);
  EXPECT_EQ(ran[3].said,
            "nothing was written: Velmor connects out on 'cell', so the PLC's half is the PLC's");

  // Setup rows: each one row of kind setup, exit 3.
  struct Case {
    std::string pipeline;
    std::optional<std::string> link;
    std::string said_part;
  };
  // `other` has no entry in links.toml, yet the second case is refused for its two triggers. The
  // choice of link is therefore settled before the link is looked up, and a pipeline with several
  // triggers gets the advice on `--link` first.
  const std::vector<Case> cases = {
      {stage_flow("wire"), std::nullopt, "link 'wire' is a serial line"},
      {stage_flow("cell") + comms_node("b", "trigger", "{ link = \"other\", root = \"B\" }"),
       std::nullopt, "has a Trigger on more than one link: cell, other. Say which: --link <name>."},
      {stage_flow("cell") + comms_node("b", "trigger", "{ link = \"other\", root = \"B\" }"),
       "third", "has no Trigger on a link called 'third'. Its triggers are on: cell, other."},
      {stage_flow("gone"), std::nullopt, "has no link called 'gone'"},
      {comms_node("t", "send_results", "{ link = \"cell\", root = \"R\" }"), std::nullopt,
       "has no Trigger node"},
  };
  // Both stages have to refuse in the same words, with a single row, so that a setup mistake reads
  // alike whichever stage meets it.
  for (const Case& c : cases) {
    const std::filesystem::path at = target(c.pipeline);
    for (const std::string which : {"listen", "run"}) {
      const std::vector<TestStep> rows = stage(at, which, c.link);
      ASSERT_EQ(rows.size(), 1u) << c.said_part << rows_text(rows);
      EXPECT_NE(rows[0].said.find(c.said_part), std::string::npos) << rows_text(rows);
      EXPECT_EQ(cli::stage_exit_code(rows), 3) << rows_text(rows);
    }
  }
  // No slot or state was ever written under this folder, so there is no live slot to test.
  const std::vector<TestStep> nothing = stage(folder_ / "empty", "run");
  ASSERT_EQ(nothing.size(), 1u);
  EXPECT_NE(nothing[0].said.find("nothing is live on"), std::string::npos);
  EXPECT_EQ(nothing[0].extra["kind"], "setup");
}

TEST_F(CommsTestStage, CommandWords) {
  // The folder exists but holds no slots. That makes it a folder target for the words below, and
  // one on which nothing is live once a stage is asked for.
  folder_.write("deploy/readme.txt", "a folder\n");
  const std::string deploy = (folder_ / "deploy").string();
  // Wrong words end with 64 and a message on standard error. Words that are right but cannot be
  // carried out end with 3 and give a row on standard output, as JSON when `--json` is there.
  const std::vector<CommsRow> rows = {
      {{"test", deploy, "--link"}, 64, "", "error: --link needs a link's name\n"},
      {{"test", deploy, "--stage"}, 64, "", "error: --stage is listen or run\n"},
      {{"test", deploy, "--stage", "walk"}, 64, "", "--stage is listen or run, not 'walk'"},
      {{"test", deploy, "--fast"},
       64,
       "",
       "comms test takes `--link <name>` and nothing else, not '--fast'"},
      {{"test", deploy},
       3,
       "FAIL reached   `" + deploy +
           "` is a folder on this computer, not a vision controller with an agent, so there is "
           "no far side to test. On this computer, Fire a trigger plays the PLC: velmor comms "
           "fire <pipeline>\n",
       ""},
      {{"test", deploy, "--stage", "run", "--json"},
       3,
       "{\"event\":\"step\",\"kind\":\"setup\",\"ok\":false,\"said\":\"nothing is live on ",
       ""},
  };
  for (const CommsRow& row : rows) {
    const test::ProgramOutput out = test::run_comms(row.words);
    EXPECT_EQ(out.exit_code, row.exit_code) << row.words.back() << out.err;
    // Compared only as far as `row.out` reaches, so the expected text can stop before the part
    // that differs between runs, such as the folder's path.
    EXPECT_EQ(out.out.substr(0, row.out.size()), row.out) << out.out;
    EXPECT_NE(out.err.find(row.err_part), std::string::npos) << out.err;
  }
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// The desk's flow against a paired machine whose agent is played by the test.
class CommsTestDesk : public test::CommsFolderTest {
 protected:
  // Two files make a paired machine: targets.toml leads from the name to a folder, and agent.toml
  // in that folder holds the agent's address. Its host is this computer, so the desk's port check
  // can be met by a listener in the test itself.
  CommsTestDesk() : CommsFolderTest("desk") {
    folder_.write("home/targets.toml",
                  "paired = \"" + (folder_ / "home" / "targets" / "paired").string() + "\"\n");
    folder_.write("home/targets/paired/agent.toml",
                  "host = \"127.0.0.1:7374\"\ncertificate = \"sha256:ab\"\ntoken = \"t\"\n");
  }
  // Standard output and exit code of the desk flow with these two agent answers.
  std::pair<std::string, int> desk(cli::AgentAnswer listen, cli::AgentAnswer run) {
    // Cleared so that `asked_` counts the stages of this call alone, as several tests call `desk`
    // more than once.
    asked_.clear();
    const cli::StageCall agent = [&](const TargetRecord&, const std::vector<std::string>& words) {
      asked_.push_back(words);
      // The words are `comms test line --stage listen --json`, so index 4 is the stage's name. A
      // stage other than listen gets the `run` answer.
      return Result<cli::AgentAnswer>(words[4] == "listen" ? listen : run);
    };
    ::testing::internal::CaptureStdout();
    const Result<int> code = cli::comms_test(std::nullopt, "paired", {}, false, agent);
    std::string out = ::testing::internal::GetCapturedStdout();
    // -1 stands for an error in place of an exit code, so it cannot be mistaken for one of the
    // codes the tests expect.
    return {std::move(out), code.ok() ? *code : -1};
  }
  std::vector<std::vector<std::string>> asked_;
};

TEST_F(CommsTestDesk, RelaysStagesAndChecksThePort) {
  const std::string ran =
      "{\"event\":\"step\",\"ok\":true,\"said\":\"answered RES,1,12\",\"step\":\"result\"}\n";
  {
    // A port that answers on this computer.
    const comms::TcpListener open =
        comms::listen_for_line(*comms::parse_socket_address("127.0.0.1:0")).value();
    // The listener was opened on port 0, so the chosen port is asked back from it. It has to stay
    // open until `desk` returns, because the port check makes a real connection.
    const std::string port = std::to_string(open.local_address().value().port());
    // The answer is dressed as a remote shell might give it: a line that is not JSON, leading
    // spaces and CRLF endings. The desk has to find the row in spite of them.
    const std::string heard = "noise\r\n  {\"connects_in\":true,\"ok\":true,\"port\":" + port +
                              ",\"probed\":\"127.0.0.1:" + port +
                              "\",\"said\":\"m listens on :" + port +
                              "\",\"step\":\"listening\"}\r\n";
    const auto [out, code] = desk({heard, "", 0}, {ran, "", 0});
    EXPECT_EQ(code, 0) << out;
    // The first and last rows are relayed from the agent's two answers. The desk adds `port_open`
    // between them from its own attempt to connect.
    EXPECT_EQ(out, "ok   listening m listens on :" + port + "\nok   port_open 127.0.0.1:" + port +
                       " answers from this computer, as the PLC would reach it\nok   result    "
                       "answered RES,1,12\n");
    ASSERT_EQ(asked_.size(), 2u);
    // The agent is asked about `line`, not `paired`: the latter is a name in the desk's own
    // targets.toml.
    EXPECT_EQ(asked_[0],
              (std::vector<std::string>{"comms", "test", "line", "--stage", "listen", "--json"}));
  }
  // The same port once nothing listens there: the firewall row, and no run stage.
  const std::uint16_t closed = comms::test_peers::free_port();
  // This port comes fresh from `free_port` and no listener is opened on it. The agent's answer
  // still claims success, which is the picture a firewall gives: reachable on the machine itself,
  // silent from the desk.
  const std::string port = std::to_string(closed);
  const auto [out, code] = desk(
      {"{\"connects_in\":true,\"ok\":true,\"port\":" + port + ",\"step\":\"listening\"}\n", "", 0},
      {ran, "", 0});
  // Both agent answers carry exit code 0, so the 7 comes from the desk's own failed row.
  EXPECT_EQ(code, 7);
  EXPECT_NE(out.find("FAIL port_open paired answers on itself but not on 127.0.0.1:" + port +
                     ": its firewall drops the PLC's connection. Open the port: velmor target "
                     "firewall paired allow tcp/" +
                     port + " --in"),
            std::string::npos)
      << out;
  // The run stage is not asked for once the port check has failed, so its prepared answer must
  // leave no trace.
  EXPECT_EQ(asked_.size(), 1u);

  // No JSON line: the reason after "error: ", else the exit code.
  EXPECT_NE(desk({"", "warn\nerror: no such verb\n", 64}, {})
                .first.find("did not run the test: no such verb. Install this version there"),
            std::string::npos);
  EXPECT_NE(desk({"", "", 2}, {}).first.find("did not run the test: exit 2."), std::string::npos);
  // A failed last row ends with the stage's code.
  EXPECT_EQ(desk({"{\"ok\":false,\"step\":\"listening\"}\n", "", 7}, {}).second, 7);
}

// The stages' own output, as the program prints it with --json on a line target folder, read
// back by the desk: an inspection that connects out needs no open port.
TEST_F(CommsTestDesk, ReadsARealStagesRows) {
  folder_.write("home/links.toml", "[[link]]\nname = \"cell\"\nprotocol = \"memory\"\n");
  folder_.write("line/slots/a/pipeline.toml", "format_version = 2\n\n" + stage_flow("cell"));
  ASSERT_TRUE(target_state_write(folder_ / "line", TargetState{Slot::a, {}}).ok());
  const cli::StageCall agent = [&](const TargetRecord&, std::vector<std::string> words) {
    // `run_comms` is given the words after `comms`, so that one is dropped. The target then sits
    // at index 1, where `line` is replaced by the path of the folder prepared above. The words are
    // taken by value to allow this.
    words.erase(words.begin());
    words[1] = (folder_ / "line").string();
    const test::ProgramOutput out = test::run_comms(words);
    return Result<cli::AgentAnswer>(cli::AgentAnswer{out.out, out.err, out.exit_code});
  };
  ::testing::internal::CaptureStdout();
  const Result<int> code = cli::comms_test(std::nullopt, "paired", {}, false, agent);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 0) << out;
  // The `reached` row is the stage's own first row, relayed. The desk test with prepared answers
  // shows none because its agent sends none.
  EXPECT_EQ(out.rfind("ok   reached   ", 0), 0u) << out;
  // One search covers three neighbouring rows, so their order is checked too: `port_open` passes
  // without a connection being tried, and the run stage's rows follow it directly.
  EXPECT_NE(out.find("\nok   port_open Velmor connects out to the PLC, so no port has to be open "
                     "on paired\nok   trigger   design values: recipe = 12\nok   busy      "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\nok   done      nothing was written: Velmor connects out on 'cell'"),
            std::string::npos)
      << out;
}

// Without a way to reach the agent, a paired machine gives one `reached` row and exit 69.
TEST_F(CommsTestDesk, APairedTargetThisBuildCannotReach) {
  // The whole program is run here, with no played agent handed in as in the tests above.
  const test::ProgramOutput out = test::run_comms({"test", "paired"});
  EXPECT_EQ(out.exit_code, 69) << out.err;
  // The refusal is a row on standard output, in the same form as a stage's rows, and not an error
  // message.
  EXPECT_EQ(out.out.rfind("FAIL reached   ", 0), 0u) << out.out;
  EXPECT_NE(out.out.find("cannot reach agents yet"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace velmor
