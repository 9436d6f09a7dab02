// `velmor comms fire`: the line played once from this computer against an inspection run online
// in the same process, over real loopback sockets and in-process memory spaces.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/comms_fire.hpp"
#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "comms/peers.hpp"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using test::CommsRow;
using test::ProgramOutput;
using test::run_comms;

const auto& node = test::comms_node;

class CommsFire : public test::CommsFolderTest {
 protected:
  CommsFire() : CommsFolderTest("fire") {}
  void links(const std::string& text) { folder_.write("home/links.toml", text); }
  std::string port_text() { return std::to_string(comms::test_peers::free_port()); }
};

// A trigger on `link` with one int field (design 12), answered by Send results with `n` set to
// the field; `more` is added to Send results' settings.
std::string flow(const std::string& link, const std::string& more = "",
                 const std::string& roots = "TRIG RES") {
  const std::string request = roots.substr(0, roots.find(' '));
  const std::string answer = roots.substr(roots.find(' ') + 1);
  return "[flow]\nstart = \"ask\"\n\n[[node]]\nid = \"ask\"\ntype = \"trigger\"\nnext = "
         "\"tell\"\nparams = { link = \"" +
         link + "\", root = \"" + request +
         "\", field = [{ name = \"recipe\", type = \"int\", design = 12 }] "
         "}\n\n" +
         node("tell", "send_results",
              "{ link = \"" + link + "\", root = \"" + answer +
                  "\", field = [{ name = \"n\", type = \"int\", value = "
                  "\"ask.request.recipe\" }]" +
                  more + " }");
}

TEST_F(CommsFire, Refusals) {
  links(
      "[[link]]\nname = \"cell\"\nprotocol = \"memory\"\n\n[[link]]\nname = \"client\"\n"
      "protocol = \"tcp\"\nrole = \"client\"\nhost = \"127.0.0.1\"\nport = 2000\n\n[[link]]\n"
      "name = \"wire\"\nprotocol = \"serial\"\nport = \"/dev/ttyS9\"\n");
  const std::string fired = inspection("fired", flow("cell"));
  const std::string none =
      inspection("none", node("tell", "send_results", "{ link = \"cell\", root = \"RES\" }"));
  const std::string two =
      inspection("two", node("a", "trigger", "{ link = \"cell\", root = \"A\" }") +
                            node("b", "trigger", "{ link = \"other\", root = \"B\" }"));
  const std::string alone =
      inspection("alone", node("a", "trigger", "{ link = \"cell\", root = \"A\" }") +
                              node("t", "send_results", "{ link = \"other\", root = \"R\" }"));
  const std::string bare =
      inspection("bare", node("a", "trigger",
                              "{ link = \"cell\", root = \"A\", field = [{ name = \"lot\", type = "
                              "\"string\" }] }") +
                             node("t", "send_results", "{ link = \"cell\", root = \"R\" }"));
  const std::string client = inspection("client", flow("client"));
  const std::string wire = inspection("wire", flow("wire"));
  const std::string listening =
      "link 'client' has the line listening, so only the line can ask: Fire a trigger plays a "
      "line that connects to an inspection listening over TCP. To try it with no line, run "
      "`velmor comms fake <pipeline> --add`, which stands in for the line, and then `velmor run "
      "<pipeline> --online --follow`.";
  std::string cable = listening;
  cable.replace(cable.find("client' has the line listening"),
                std::string("client' has the line listening").size(),
                "wire' has the line on the other end of a serial cable");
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
    const std::string pipeline = inspection("p", flow("cell"));
    const ProgramOutput text = run_comms({"fire", pipeline, " recipe =7", "recipe=9"});
    EXPECT_EQ(text.exit_code, 0) << bind << text.err;
    EXPECT_EQ(text.out,
              "asked over 'cell':\n  recipe = 9\nthe line read:\n  ResultValid = true\n  n = 9\n")
        << bind;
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
  const std::string pipeline = inspection("p", flow("cell"));
  const ProgramOutput fired = run_comms({"fire", pipeline, "recipe=5"});
  EXPECT_EQ(fired.exit_code, 0) << fired.err;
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
  const std::string pipeline = inspection("p", flow("cell", "", "100 200"));
  const ProgramOutput fired = run_comms({"fire", pipeline, "recipe=7", "--json"});
  EXPECT_EQ(fired.exit_code, 0) << fired.err;
  const nlohmann::json answer = nlohmann::json::parse(fired.out, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << fired.out;
  ASSERT_EQ(answer["request"].size(), 1u) << fired.out;
  EXPECT_EQ(answer["request"][0]["value"], 7) << fired.out;
  // Done, ResultValid and the field, Busy left out; the field read back as sent.
  ASSERT_EQ(answer["answer"].size(), 3u) << fired.out;
  EXPECT_EQ(answer["answer"][0]["value"], true) << fired.out;
  EXPECT_EQ(answer["answer"][1]["value"], true) << fired.out;
  EXPECT_EQ(answer["answer"][2]["value"], 7) << fired.out;
  EXPECT_EQ(answer["fault"], nlohmann::json::array());
}

TEST_F(CommsFire, ALineThatFailsAtOnceStopsTheWaitingRun) {
  const std::string port = port_text();
  links("[[link]]\nname = \"cell\"\nprotocol = \"tcp\"\nrole = \"server\"\nport = " + port + "\n");
  const std::string pipeline = inspection("p", flow("cell"));
  const auto started = std::chrono::steady_clock::now();
  cli::OnlineRun done = cli::run_online_once(
      folder_ / "p" / "pipeline.toml", std::nullopt,
      cli::LineSide([]() -> Result<cli::LinePlay> { return Error("the line gave up"); }));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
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
