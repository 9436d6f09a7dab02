// `velmor comms fire`: the line played once from this computer against an inspection run online
// in the same process, over real loopback sockets and in-process memory spaces.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.hpp"
#include "cli/comms/comms_fire.hpp"
#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "comms/peers.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using comms::test_peers::PeerProcess;
using comms::test_peers::wait_for_listener;
using test::CommsRow;
using test::ProgramOutput;
using test::run_comms;

using test::comms_node;

// Fixture for firing at an inspection kept in folder_. A test writes its links file, builds a
// pipeline from fire_flow and runs the command through run_comms. The fake child is a member, so
// it outlives start_fake, and as a member of the derived class it is destroyed before the base's
// folder_, where its output goes.
class CommsFire : public test::CommsFolderTest {
 protected:
  CommsFire() : CommsFolderTest("fire") {}
  // Writes the whole links file, so the second call in TelegramServerLinks replaces the links of
  // the first. It has to come before the fire that reads them.
  void links(const std::string& text) { folder_.write("home/links.toml", text); }
  // Text, because it is joined unquoted into the links file as `port = N`, where TOML reads it as
  // an integer.
  std::string port_text() { return std::to_string(comms::test_peers::free_port()); }
  // `velmor comms fake <pipeline> --add` as a child, once it printed "Ctrl+C stops it.".
  bool start_fake(const std::string& pipeline) {
    // The child's output goes to a file, which the loop below can read while the child still runs
    // and which AdsFakeChild prints when the start fails.
    const std::filesystem::path out = folder_ / "fake.out";
    fake_ = std::make_unique<PeerProcess>(
        std::vector<std::string>{VELMOR_BIN_DIR "/velmor", "comms", "fake", pipeline, "--add"},
        out);
    // 600 rounds of 50 ms give the child about 30 seconds. The file is read from its beginning in
    // each round, since the sentence may have been half written the round before.
    for (int i = 0; i < 600; ++i) {
      if (test::read_whole_file(out.string()).find("Ctrl+C stops it.") != std::string::npos) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::unique_ptr<PeerProcess> fake_;
};

// A trigger on `link` with one int field (design 12), answered by Send results with `n` set to
// the field; `more` is added to Send results' settings.
std::string fire_flow(const std::string& link, const std::string& more = "",
                      const std::string& roots = "TRIG RES") {
  // The first space parts the two roots: "100 200" gives the request root 100 and the answer root
  // 200, so a root must not hold a space itself. Without a space both become the whole text,
  // because find returns npos and npos + 1 wraps to 0.
  const std::string request = roots.substr(0, roots.find(' '));
  const std::string answer = roots.substr(roots.find(' ') + 1);
  // The answer's `n` takes its value from `ask.request.recipe`, so a test that fires recipe=5 and
  // reads n = 5 has seen the value go both ways. With no value typed, the design value 12 goes
  // out. `more` lands inside the braces after the field list, so it has to start with a comma.
  return "[flow]\nstart = \"ask\"\n\n[[node]]\nid = \"ask\"\ntype = \"trigger\"\nnext = "
         "\"tell\"\nparams = { link = \"" +
         link + "\", root = \"" + request +
         "\", field = [{ name = \"recipe\", type = \"int\", design = 12 }] "
         "}\n\n" +
         comms_node("tell", "send_results",
                    "{ link = \"" + link + "\", root = \"" + answer +
                        "\", field = [{ name = \"n\", type = \"int\", value = "
                        "\"ask.request.recipe\" }]" +
                        more + " }");
}

// What fire turns down with exit code 64 and nothing on standard output: a malformed or unknown
// field, a pipeline without one complete ask and answer on one link, and links where the line does
// not dial in.
TEST_F(CommsFire, Refusals) {
  // Three links, one for each case: a memory link that can be fired, a TCP link where the
  // inspection dials out, and a serial link. The link `other`, used by two of the pipelines below,
  // is left out on purpose of the rows: they expect the message about the nodes, not one about an
  // unknown link.
  links(
      "[[link]]\nname = \"cell\"\nprotocol = \"memory\"\n\n[[link]]\nname = \"client\"\n"
      "protocol = \"tcp\"\nrole = \"client\"\nhost = \"127.0.0.1\"\nport = 2000\n\n[[link]]\n"
      "name = \"wire\"\nprotocol = \"serial\"\nport = \"/dev/ttyS9\"\n");
  const std::string fired = inspection("fired", fire_flow("cell"));
  const std::string none =
      inspection("none", comms_node("tell", "send_results", "{ link = \"cell\", root = \"RES\" }"));
  const std::string two =
      inspection("two", comms_node("a", "trigger", "{ link = \"cell\", root = \"A\" }") +
                            comms_node("b", "trigger", "{ link = \"other\", root = \"B\" }"));
  // The Send results node sits on `other`, so it does not count as an answer for the trigger on
  // `cell`.
  const std::string alone = inspection(
      "alone", comms_node("a", "trigger", "{ link = \"cell\", root = \"A\" }") +
                   comms_node("t", "send_results", "{ link = \"other\", root = \"R\" }"));
  // Unlike the field in fire_flow, `lot` has no design value, so firing without typing one leaves
  // nothing to send.
  const std::string bare = inspection(
      "bare", comms_node("a", "trigger",
                         "{ link = \"cell\", root = \"A\", field = [{ name = \"lot\", type = "
                         "\"string\" }] }") +
                  comms_node("t", "send_results", "{ link = \"cell\", root = \"R\" }"));
  const std::string client = inspection("client", fire_flow("client"));
  const std::string wire = inspection("wire", fire_flow("wire"));
  const std::string listening =
      "link 'client' has the line listening, so only the line can ask: Fire a trigger plays a "
      "line that connects to an inspection listening over TCP. To try it with no line, run "
      "`velmor comms fake <pipeline> --add`, which stands in for the line, and then `velmor run "
      "<pipeline> --online --follow`.";
  // The serial message differs from the TCP one in a single clause, so it is made from it and the
  // rest must stay word for word the same. The replaced phrase starts at the link's name: `link '`
  // stays and `client' has ...` becomes `wire' has ...`. Were the phrase gone from `listening`,
  // find would return npos and replace would throw.
  std::string cable = listening;
  cable.replace(cable.find("client' has the line listening"),
                std::string("client' has the line listening").size(),
                "wire' has the line on the other end of a serial cable");
  // A row holds the words after `comms`, the exit code, standard output and text from standard
  // error. That text may be a part of the message, as in "for field 'recipe'".
  const std::vector<CommsRow> rows = {
      {{"fire", fired, "lot"},
       64,
       "",
       "error: 'lot' is not field=value; write it as lot=LOT-4711, one per field\n"},
      {{"fire", none}, 64, "", "this pipeline has no trigger node, so there is nothing to fire"},
      {{"fire", two}, 64, "", "this pipeline has a trigger on more than one link; fire is for one"},
      {{"fire", alone},
       64,
       "",
       "link 'cell' has a trigger and nothing that answers it. Add a Send results node on it."},
      {{"fire", fired, "lot=1"},
       64,
       "",
       "the trigger has no field called 'lot'. Its fields are: recipe."},
      {{"fire", fired, "recipe=x"}, 64, "", "for field 'recipe'"},
      {{"fire", bare},
       64,
       "",
       "field 'lot' has no value to send. Type one before firing, or give it a design value on "
       "the trigger node."},
      {{"fire", client}, 64, "", "error: " + listening + "\n"},
      {{"fire", wire}, 64, "", "error: " + cable + "\n"},
  };
  test::expect_comms_rows(rows);
}

TEST_F(CommsFire, TelegramServerLinks) {
  // Bound to every address, and to 127.0.0.2 alone: the line dials where the inspection listens.
  for (const std::string bind : {"0.0.0.0", "127.0.0.2"}) {
    const std::string port = port_text();
    links("[[link]]\nname = \"cell\"\nprotocol = \"tcp\"\nrole = \"server\"\nbind = \"" + bind +
          "\"\nport = " + port + "\n");
    const std::string pipeline = inspection("p", fire_flow("cell"));
    // Spaces around a field's name are dropped, so both words set `recipe`, and the later one
    // counts: 9 is sent, not 7.
    const ProgramOutput text = run_comms({"fire", pipeline, " recipe =7", "recipe=9"});
    EXPECT_EQ(text.exit_code, 0) << bind << text.err;
    EXPECT_EQ(text.out,
              "asked over 'cell':\n  recipe = 9\nthe line read:\n  ResultValid = true\n  n = 9\n")
        << bind;
    // Nothing is typed this time, so the design value 12 is sent and comes back as `n`. The same
    // port is bound a second time, so the first fire must have let go of it. The text is compared
    // exactly, with the object's keys in alphabetical order.
    const ProgramOutput json = run_comms({"fire", pipeline, "--json"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"answer\":[{\"address\":\"ResultValid\",\"type\":\"bool\",\"value\":true},"
              "{\"address\":\"n\",\"type\":\"int\",\"value\":12}],\"fault\":[],\"link\":"
              "\"cell\",\"request\":[{\"address\":\"recipe\",\"value\":12}]}\n");
  }
}

TEST_F(CommsFire, NamedPointsOnAMemoryLink) {
  links("[[link]]\nname = \"cell\"\nprotocol = \"memory\"\n");
  const std::string pipeline = inspection("p", fire_flow("cell"));
  const ProgramOutput fired = run_comms({"fire", pipeline, "recipe=5"});
  EXPECT_EQ(fired.exit_code, 0) << fired.err;
  // Points on a memory link carry their root in front, as in TRIG.recipe, where the telegram link
  // prints the bare field name. The answer also has a Done point, which the telegram answer does
  // not.
  EXPECT_EQ(fired.out,
            "asked over 'cell':\n  TRIG.recipe = 5\nthe line read:\n  RES.Done = true\n"
            "  RES.ResultValid = true\n  RES.n = 5\n");
}

TEST_F(CommsFire, RegisterServerLink) {
  const std::string port = port_text();
  links(
      "[[link]]\nname = \"cell\"\nprotocol = \"modbus_tcp\"\nrole = \"server\"\nbind = "
      "\"127.0.0.1\"\nport = " +
      port + "\n");
  // On a register link the roots are register numbers: the request starts at 100 and the answer at
  // 200, far enough apart that the two blocks do not overlap.
  const std::string pipeline = inspection("p", fire_flow("cell", "", "100 200"));
  const ProgramOutput fired = run_comms({"fire", pipeline, "recipe=7", "--json"});
  EXPECT_EQ(fired.exit_code, 0) << fired.err;
  // With `false` as the last argument a parse failure gives a discarded value instead of an
  // exception, so the next line can stop the test and show what was printed.
  const nlohmann::json answer = nlohmann::json::parse(fired.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << fired.out;
  // The size is asserted before the index is used, because `answer` is const and reading an
  // element past the end of a const json array is undefined.
  ASSERT_EQ(answer["request"].size(), 1u) << fired.out;
  EXPECT_EQ(answer["request"][0]["value"], 7) << fired.out;
  // Done, ResultValid and the field, Busy left out; the field read back as sent.
  ASSERT_EQ(answer["answer"].size(), 3u) << fired.out;
  EXPECT_EQ(answer["answer"][0]["value"], true) << fired.out;
  EXPECT_EQ(answer["answer"][1]["value"], true) << fired.out;
  EXPECT_EQ(answer["answer"][2]["value"], 7) << fired.out;
  EXPECT_EQ(answer["fault"], nlohmann::json::array());
}

// The inspection as a Modbus client of pymodbus, whose registers hold 1000 + i: fire writes the
// request there and raises Trigger, the run answers into the registers, fire reads them back.
TEST_F(CommsFire, ModbusClientLinkOnPymodbus) {
  const std::uint16_t port = comms::test_peers::free_port();
  PeerProcess server({comms::test_peers::python(), comms::test_peers::peer_script(), "tcp-server",
                      std::to_string(port)});
  // The inspection dials out on this link, so the server has to accept connections before fire
  // starts.
  ASSERT_TRUE(wait_for_listener(port, 10s)) << "pymodbus did not start";
  // No role is given: for modbus_tcp that makes the inspection the client, while a tcp link
  // without a role listens.
  links("[[link]]\nname = \"plc\"\nprotocol = \"modbus_tcp\"\nhost = \"127.0.0.1\"\nport = " +
        std::to_string(port) + "\ntimeout_ms = 1000\n");
  const std::string pipeline = inspection("p", fire_flow("plc", "", "100 150"));
  // Modbus registers are unsigned 16-bit words, so a negative value shows that the sign survives
  // the write and the read back.
  const ProgramOutput fired = run_comms({"fire", pipeline, "recipe=-7"});
  EXPECT_EQ(fired.exit_code, 0) << fired.err;
  // 150.1 and 150.2 are Done and ResultValid, two bits of the answer's first register, and the
  // field follows in register 151. Reading -7 there, and not the server's starting value, shows
  // that the run wrote its answer.
  EXPECT_EQ(fired.out,
            "asked over 'plc':\n  101:int = -7\nthe line read:\n  150.1 = true\n  150.2 = true\n"
            "  151:int = -7\n");
}

// Our ADS fake PLC as a child, added to the links file by `comms fake --add`.
TEST_F(CommsFire, AdsFakeChild) {
  const std::string pipeline = inspection("p", fire_flow("line", "", "MAIN.req MAIN.ans"));
  // The order matters: the pipeline must exist before the fake can read it, and the link `line`
  // that it names is in the links file only once the fake has added it. That is why this test does
  // not call links().
  ASSERT_TRUE(start_fake(pipeline)) << test::read_whole_file((folder_ / "fake.out").string());
  const ProgramOutput fired = run_comms({"fire", pipeline, "recipe=41"});
  EXPECT_EQ(fired.exit_code, 0) << fired.err;
  EXPECT_EQ(fired.out,
            "asked over 'line':\n  MAIN.req.recipe = 41\nthe line read:\n  MAIN.ans.Done = true\n"
            "  MAIN.ans.ResultValid = true\n  MAIN.ans.n = 41\n");
}

// node-opcua holding the handshake and the fields as the PLC's variables.
TEST_F(CommsFire, OpcuaOnNodeOpcua) {
  const std::uint16_t port = comms::test_peers::free_port();
  std::vector<std::string> argv = {
      "/usr/bin/node", std::string(VELMOR_SOURCE_DIR) + "/tests/comms_opcua/opcua_peer_server.js",
      std::to_string(port), "0", folder_.path().string()};
  // The variables must match the roots given to fire_flow below, joined with a dot. The two
  // integers differ in width: the request is Int32 and the answer Int16, so the same 300 is
  // written as two types, and it is too large for one byte.
  for (const char* variable : {"req.Trigger=Boolean", "req.recipe=Int32", "ans.Busy=Boolean",
                               "ans.Done=Boolean", "ans.ResultValid=Boolean", "ans.n=Int16"}) {
    argv.emplace_back(variable);
  }
  PeerProcess server(argv, folder_ / "server.log");
  // A server that does not come up within 90 seconds skips the test, where the pymodbus test above
  // fails.
  if (!wait_for_listener(port, 90s)) GTEST_SKIP() << "node-opcua did not start (tests/peers)";
  links("[[link]]\nname = \"ua\"\nprotocol = \"opcua\"\nendpoint = \"opc.tcp://127.0.0.1:" +
        std::to_string(port) + "\"\ntimeout_ms = 5000\n");
  const std::string pipeline = inspection("p", fire_flow("ua", "", "ns=1;s=req ns=1;s=ans"));
  const ProgramOutput fired = run_comms({"fire", pipeline, "recipe=300", "--json"});
  EXPECT_EQ(fired.exit_code, 0) << fired.err;
  EXPECT_EQ(fired.out,
            "{\"answer\":[{\"address\":\"ns=1;s=ans.Done\",\"type\":\"bool\",\"value\":true},"
            "{\"address\":\"ns=1;s=ans.ResultValid\",\"type\":\"bool\",\"value\":true},"
            "{\"address\":\"ns=1;s=ans.n\",\"type\":\"int\",\"value\":300}],\"fault\":[],"
            "\"link\":\"ua\",\"request\":[{\"address\":\"ns=1;s=req.recipe\",\"value\":300}]}\n");
}

// A node of the inspection's own that traps on the way to Send results: the answer still comes
// and is printed, with the fault after it, and the command exits 7.
TEST_F(CommsFire, AFaultingNodeExitsSevenWithTheAnswer) {
  const std::string port = port_text();
  links("[[link]]\nname = \"cell\"\nprotocol = \"tcp\"\nrole = \"server\"\nport = " + port + "\n");
  std::string nodes = fire_flow("cell");
  // Puts the trapping node in between: ask, then bug, then tell. find takes the first `next =
  // "tell"`, which is the trigger's, and the node appended below brings its own.
  nodes.replace(nodes.find("next = \"tell\""), std::string("next = \"tell\"").size(),
                "next = \"bug\"");
  nodes += "[[node]]\nid = \"bug\"\ntype = \"acme/trap\"\nnext = \"tell\"\n";
  const std::string pipeline = inspection("p", nodes);
  folder_.write(
      "p/nodes/trap/node.toml",
      "manifest_version = 1\n[type]\nid = \"acme/trap\"\nname = \"Trap\"\nplugin = "
      "\"acme\"\nversion = \"1.0.0\"\ncategory = \"Measurements\"\nsummary = \"Traps.\"\n");
  folder_.write("p/nodes/trap/src/lib.rs", "// traps\n");
  // tests/fixtures/plugin_nodes/trap.wat: configures, then traps on every run.
  const std::string module =
      read_file(std::filesystem::path(VELMOR_SOURCE_DIR) / "tests/fixtures/plugin_nodes/trap.wasm")
          .value();
  // The fingerprint is taken from the node's folder, so node.toml and src/lib.rs have to be
  // written before this, and the module that carries it after.
  const std::string fingerprint =
      node_host::source_fingerprint(folder_ / "p/nodes/trap").value().value();
  // The fingerprint travels in a custom section of the module. Such sections do not change what
  // WebAssembly code does, so the module still traps.
  folder_.write("p/nodes/trap/node.wasm", node_host::with_wasm_custom_section(
                                              module, node_host::kSourceSectionName, fingerprint)
                                              .value());
  const std::string fault = "nodes/trap stopped with a fault: unreachable executed";
  const ProgramOutput fired = run_comms({"fire", pipeline});
  // `n` comes from the trigger's field and not from `bug`, so the answer still holds 12. The exit
  // code alone tells a script that a node failed on the way.
  EXPECT_EQ(fired.exit_code, 7) << fired.err;
  EXPECT_EQ(fired.out,
            "asked over 'cell':\n  recipe = 12\nthe line read:\n  ResultValid = true\n"
            "  n = 12\n  ! bug: " +
                fault + "\n");
  const ProgramOutput json = run_comms({"fire", pipeline, "--json"});
  EXPECT_EQ(json.exit_code, 7) << json.err;
  const nlohmann::json printed = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(printed.is_object()) << json.out;
  EXPECT_EQ(printed["fault"].dump(), "[{\"fault\":\"" + fault + "\",\"node\":\"bug\"}]");
  EXPECT_EQ(printed["answer"].size(), 2u) << json.out;
}

// Calls run_online_once directly, so that a lambda can take the place of the line's side and fail
// in two ways: by returning an error and by throwing.
TEST_F(CommsFire, ALineThatFailsAtOnceStopsTheWaitingRun) {
  const std::string port = port_text();
  links("[[link]]\nname = \"cell\"\nprotocol = \"tcp\"\nrole = \"server\"\nport = " + port + "\n");
  const std::string pipeline = inspection("p", fire_flow("cell"));
  const auto started = std::chrono::steady_clock::now();
  cli::OnlineRun done = cli::run_online_once(
      folder_ / "p" / "pipeline.toml", std::nullopt,
      cli::LineSide([]() -> Result<cli::LinePlay> { return Error("the line gave up"); }));
  // Nobody asks, so the run would go on waiting for its trigger. Ending within 5 seconds shows
  // that the line's failure stopped it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // Read before the next statement, which moves `done` into online_outcome.
  EXPECT_TRUE(done.stopped);
  auto outcome = cli::online_outcome(std::move(done));
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().kind(), ErrorKind::Hardware);
  EXPECT_EQ(outcome.error().text(), "the line gave up");

  // A line's side that throws is a panic, whatever the run did.
  auto panicked = cli::online_outcome(cli::run_online_once(
      folder_ / "p" / "pipeline.toml", std::nullopt,
      cli::LineSide([]() -> Result<cli::LinePlay> { throw std::runtime_error("boom"); })));
  ASSERT_FALSE(panicked.ok());
  EXPECT_EQ(panicked.error().text(), "the line's side of fire panicked");
}

}  // namespace
}  // namespace velmor
