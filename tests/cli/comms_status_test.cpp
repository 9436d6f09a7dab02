// `velmor comms status`: the interfaces read from a pipeline without running it, and where each
// link's handshake stands on our ADS fake, a memory link and a telegram link.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/comms/comms_status.hpp"
#include "cli/comms_rows.hpp"
#include "cli/run_program.hpp"
#include "comms/peers.hpp"
#include "comms_ads/fake.hpp"

namespace velmor {
namespace {

using test::ProgramOutput;
using test::run_comms;

using test::comms_node;

// Checks what `comms status` reports about the links a pipeline talks to. The tests write a
// pipeline into the fixture's folder, run the command with `--json` through `rows`, and compare
// the links array it prints. One test covers which nodes count as an interface, with no links file
// present. Another moves a handshake along by writing signals to a fake ADS device between status
// calls, so its steps build on each other. The last test checks type names without running the
// program.
class CommsStatus : public test::CommsFolderTest {
 protected:
  CommsStatus() : CommsFolderTest("comms") {}
  // `comms status --json` of the inspection: its rows.
  nlohmann::json rows(const std::string& folder, std::vector<std::string> extra = {}) {
    // Extra words such as `--after line=idle` go behind the folder and `--json`.
    std::vector<std::string> words = {"status", folder, "--json"};
    words.insert(words.end(), extra.begin(), extra.end());
    const ProgramOutput out = run_comms(words);
    // EXPECT and not ASSERT, because an ASSERT returns without a value and this method has to
    // return one.
    EXPECT_EQ(out.exit_code, 0) << out.err;
    // The first newline must also be the last character, so the JSON is a single line.
    EXPECT_EQ(out.out.find('\n'), out.out.size() - 1) << out.out;
    return nlohmann::json::parse(out.out)["links"];
  }
};

// Each half as "node root field:type,...", or "-" when absent.
std::string halves(const nlohmann::json& row) {
  // For a link with both halves this gives `line: ask R n:int=7 tell A ok:bool`. An empty root
  // leaves two blanks in a row, as in ` line: t1  -`, so the blanks in the expected texts matter.
  std::string text = row["link"].get<std::string>() + ":";
  for (const char* side : {"request", "response"}) {
    const nlohmann::json& half = row[side];
    // A link with only one kind of node has null for the other half. The dash keeps its place, so
    // a lone request and a lone response read differently.
    if (half.is_null()) {
      text += " -";
      continue;
    }
    text += " " + half["node"].get<std::string>() + " " + half["root"].get<std::string>();
    for (const nlohmann::json& field : half["fields"]) {
      text += " " + field["name"].get<std::string>() + ":" + field["type"].get<std::string>();
      // The design is dumped as JSON, so a number, a string or a list can all be compared as text.
      if (field.contains("design")) text += "=" + field["design"].dump();
    }
  }
  return text;
}

TEST_F(CommsStatus, ReadsTheInterfacesLeniently) {
  struct Case {
    std::string nodes;
    std::vector<std::string> rows;
  };
  // Reused by the first case, whose nodes are also used for the text output further down.
  const std::string ask = comms_node(
      "ask", "trigger",
      R"({ link = "line", root = "R", field = [{ name = "n", type = "int", design = 7 }] })");
  // Each case pairs the nodes of a pipeline with the rows expected from them. Nodes that must be
  // left out show up only by their absence from the second list.
  const std::vector<Case> cases = {
      {ask +
           comms_node(
               "tell", "send_results",
               R"({ link = "line", root = "A", field = [{ name = "ok", type = "bool", value = "ask.request.n" }] })"),
       {"line: ask R n:int=7 tell A ok:bool"}},
      // Two links in node order; the first trigger of a link wins; a node named like a type is
      // read by its type only.
      {comms_node("answer", "send_results", R"({ link = "b", root = "B" })") +
           comms_node("trigger", "trigger", R"({ link = "a", root = "first" })") +
           comms_node("again", "trigger", R"({ link = "a", root = "second" })") +
           comms_node("x", "condition", R"({ link = "c" })"),
       {"b: - answer B", "a: trigger first -"}},
      // Names differ byte for byte; a blank link names none.
      {comms_node("t1", "trigger", R"({ link = " line" })") +
           comms_node("t2", "trigger", R"({ link = "line" })") +
           comms_node("t3", "trigger", R"({ link = "   " })"),
       {" line: t1  -", "line: t2  -"}},
      // Lists: a length makes one; a refused one, a decimal length, a capital type word or a
      // missing name leave the whole node out. Designs of any kind are carried.
      {comms_node("s", "send_results",
                  R"({ link = "l1", field = [{ name = "r", type = "real", length = 24 }] })") +
           comms_node("z", "send_results",
                      R"({ link = "l2", field = [{ name = "r", type = "real", length = 0 }] })") +
           comms_node(
               "d", "send_results",
               R"({ link = "l3", field = [{ name = "r", type = "real", length = 24.0 }] })") +
           comms_node("c", "send_results",
                      R"({ link = "l4", field = [{ name = "r", type = "REAL" }] })") +
           comms_node("n", "trigger", R"({ link = "l5", field = [{ type = "int" }] })") +
           comms_node(
               "q", "trigger",
               R"({ link = "l6", field = [{ name = "a", type = "string", design = [1, 2] }] })") +
           comms_node("k", "trigger", R"({ link = 5 })"),
       {"l1: - s  r:real", "l6: q  a:string=[1,2] -"}},
      {comms_node("f", "fixture_source", "{ x = 1.0, y = 2.0 }"), {}},
  };
  for (const Case& c : cases) {
    // Each case is written under the same name `p`, so the command has to run before the next case
    // is written.
    const nlohmann::json found = rows(inspection("p", c.nodes));
    std::vector<std::string> texts;
    for (const nlohmann::json& row : found) {
      texts.push_back(halves(row));
      // No links file: every row says so, and the halves have no slots yet.
      EXPECT_EQ(row["error"],
                "this machine has no link called '" + row["link"].get<std::string>() +
                    "'. Add it under Communications, Links, or with `velmor comms add`.");
    }
    // Comparing the whole list checks the order and the number of rows as well, so a node that
    // should have been dropped fails here.
    EXPECT_EQ(texts, c.rows) << c.nodes;
  }
  // The text forms of a missing link and of no interface at all.
  ProgramOutput out = run_comms({"status", inspection("p", cases[0].nodes)});
  EXPECT_EQ(out.out,
            "line\n  ! this machine has no link called 'line'. Add it under Communications, Links, "
            "or with `velmor comms add`.\n");
  // Relies on the last case being the one without any trigger or results node. A new case belongs
  // before it.
  out = run_comms({"status", inspection("p", cases.back().nodes)});
  EXPECT_EQ(out.out,
            "this pipeline has no trigger and no Send results node, so it talks to no link\n");
  EXPECT_EQ(out.exit_code, 0);
}

// The steps below share one device, and a signal keeps its value until it is written again. Moving
// or removing a `set` changes the phase that later checks see.
TEST_F(CommsStatus, PhasesOnTheAdsFake) {
  Result<ads::FakeAdsDevice> device = ads::start_fake_ads_device("127.0.0.1:0",
                                                                 {{"MAIN.req.Trigger", "BOOL"},
                                                                  {"MAIN.req.recipe", "DINT"},
                                                                  {"MAIN.ans.Busy", "BOOL"},
                                                                  {"MAIN.ans.Done", "BOOL"},
                                                                  {"MAIN.ans.ResultValid", "BOOL"},
                                                                  {"MAIN.ans.n", "DINT"}},
                                                                 true, ~0ULL);
  ASSERT_TRUE(device.ok()) << device.error().text();
  // Nothing in this test listens here, so the link `off` stands for a PLC that cannot be reached.
  const std::uint16_t dead = comms::test_peers::free_port();
  folder_.write(
      "home/links.toml",
      "[[link]]\nname = \"line\"\nprotocol = \"ads\"\nhost = \"127.0.0.1\"\ntcp_port = " +
          std::to_string(device->port()) +
          "\nnet_id = \"127.0.0.1.1.1\"\nsource_net_id = \"10.1.2.3.1.1\"\n"
          "[[link]]\nname = \"off\"\nprotocol = \"ads\"\nhost = \"127.0.0.1\"\ntcp_port = " +
          std::to_string(dead) +
          "\nnet_id = \"127.0.0.1.1.1\"\nsource_net_id = \"10.1.2.3.1.1\"\n"
          "[[link]]\nname = \"mem\"\nprotocol = \"memory\"\n"
          "[[link]]\nname = \"tel\"\nprotocol = \"tcp\"\nport = 2000\n");
  // The roots join with the member names to form the device's symbols: `MAIN.req` and `recipe`
  // give `MAIN.req.recipe`.
  const std::string pipeline = inspection(
      "p",
      comms_node(
          "ask", "trigger",
          R"({ link = "line", root = "MAIN.req", field = [{ name = "recipe", type = "int" }] })") +
          comms_node(
              "tell", "send_results",
              R"({ link = "line", root = "MAIN.ans", field = [{ name = "n", type = "int", value = "ask.request.recipe" }] })"));

  // Plays either side by writing a signal with the `write` command. A failed ASSERT leaves only
  // this lambda, so the test itself goes on.
  const auto set = [](const std::string& address, const std::string& value) {
    const ProgramOutput out = run_comms({"write", "line", "MAIN." + address, value});
    ASSERT_EQ(out.exit_code, 0) << out.err;
  };
  // Joins phase and waiting side as `idle/line`. A row without a phase gives `(none)/`, so the
  // comparison fails with a readable text and no exception.
  const auto phase = [&](std::vector<std::string> after = {}) {
    const nlohmann::json found = rows(pipeline, after);
    return found.at(0).value("phase", "(none)") + "/" + found.at(0).value("waiting_on", "");
  };
  // All signals of the device are still false, so the line has the next move.
  EXPECT_EQ(phase(), "idle/line");
  // Text: the sentence, then every slot in slot order with its value as JSON.
  ProgramOutput out = run_comms({"status", pipeline});
  EXPECT_EQ(
      out.out,
      "line\n  Waiting for the line to ask.\n  MAIN.req.Trigger\tfalse\n  MAIN.req.recipe\t0\n"
      "  MAIN.ans.Busy\tfalse\n  MAIN.ans.Done\tfalse\n  MAIN.ans.ResultValid\tfalse\n"
      "  MAIN.ans.n\t0\n");
  set("req.Trigger", "true");
  // With the trigger up and no answer signal set, it is the inspection's turn.
  EXPECT_EQ(phase(), "asked/inspection");
  set("ans.Busy", "true");
  set("ans.Done", "true");
  // Busy and Done are both true here. Busy is expected to win, even when the previous phase passed
  // in is stale.
  EXPECT_EQ(phase({"--after", "line=stale"}), "busy/inspection");
  set("ans.Busy", "false");
  EXPECT_EQ(phase(), "answered/line");
  // An `--after` for a link the pipeline does not use must have no effect on this one.
  EXPECT_EQ(phase({"--after", "line=idle", "--after", "other=stale"}), "answered/line");
  // The signals are the same as for `answered`, so only the previous phase tells them apart. After
  // an acknowledged cycle, a trigger that is up while Done is still set counts as stale.
  EXPECT_EQ(phase({"--after", "line=acknowledged"}), "stale/line");
  // When a link is named twice the last value counts: busy replaces acknowledged, and the answer
  // is no longer stale.
  EXPECT_EQ(phase({"--after", "line=acknowledged", "--after", "line=busy"}), "answered/line");
  set("req.Trigger", "false");
  // The trigger has dropped while Done is still set, so the line has taken the answer and the
  // inspection is next.
  EXPECT_EQ(phase({"--after", "line=stale"}), "acknowledged/inspection");

  // The whole row: slots with their addresses, the description, the values.
  const nlohmann::json row = rows(pipeline).at(0);
  EXPECT_EQ(row["family"], "symbolic");
  EXPECT_EQ(row["protocol"], "ads");
  EXPECT_EQ(row["said"].get<std::string>().rfind("the PLC at 127.0.0.1", 0), 0u);
  // Comparing the dump fixes the slot order too: the handshake signal comes first, then the fields
  // of the node.
  EXPECT_EQ(
      row["request"]["slots"].dump(),
      R"([{"address":"MAIN.req.Trigger","handshake":true,"member":"Trigger","type":"bool"},{"address":"MAIN.req.recipe","handshake":false,"member":"recipe","type":"int"}])");
  // Two request slots, Trigger and recipe, and four response slots, Busy, Done, ResultValid and n.
  EXPECT_EQ(row["values"].size(), 6u);
  // Values follow the slot order, so index 3 is Done after Trigger, recipe and Busy. It is true
  // because it was set above and never cleared.
  EXPECT_EQ(row["values"][3].dump(), R"({"address":"MAIN.ans.Done","type":"bool","value":true})");

  // The same interface on other links: a memory space this process has never written (reads
  // fail, so no phase), a telegram link, and a PLC that does not answer; all exit 0.
  const std::string others = inspection(
      "q",
      comms_node("a", "trigger", R"({ link = "mem", root = "req" })") +
          comms_node("b", "trigger",
                     R"({ link = "tel", root = "TRIG", field = [{ name = "n", type = "int" }] })") +
          comms_node("c", "trigger", R"({ link = "off", root = "MAIN.req" })"));
  const nlohmann::json more = rows(others);
  // An ASSERT, because the checks below index all three rows.
  ASSERT_EQ(more.size(), 3u);
  EXPECT_FALSE(more[0].contains("phase"));
  // The failure sits on the single value, while the row of the unreachable PLC further down
  // carries its error on the row itself.
  EXPECT_TRUE(more[0]["values"].at(0).contains("error")) << more[0].dump();
  EXPECT_EQ(more[1]["family"], "telegram");
  EXPECT_FALSE(more[1].contains("values"));
  EXPECT_EQ(more[1]["sentence"],
            "A telegram link has nothing to read between messages. Fire a trigger sends the design "
            "request and shows the answer.");
  // A telegram field has no symbol to name it, so its address is its position counted from 1. The
  // handshake signal of the symbolic link has no counterpart here.
  EXPECT_EQ(more[1]["request"]["slots"].dump(),
            R"([{"address":"#1","handshake":false,"member":"n","type":"int"}])");
  EXPECT_TRUE(more[2].contains("error"));
  // `said` describes a peer that answered, so it must be missing when none did.
  EXPECT_FALSE(more[2].contains("said"));
}

TEST(IecTypeName, EveryFieldType) {
  using comms::FieldType;
  // A list counts from 1 to its length, so a length of 24 gives `[1..24]`, and 65535 tries a very
  // long one. The element keeps the name it has on its own, as INT does for a verdict.
  const std::vector<std::pair<FieldType, std::string>> cases = {
      {FieldType::boolean(), "BOOL"},
      {FieldType::integer(), "DINT"},
      {FieldType::real(), "LREAL"},
      {FieldType::string(), "STRING(81)"},
      {FieldType::verdict(), "INT"},
      {FieldType::list_of(FieldType::real(), 24).value(), "ARRAY [1..24] OF LREAL"},
      {FieldType::list_of(FieldType::verdict(), 65535).value(), "ARRAY [1..65535] OF INT"},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(comms::iec_type_name(type), name) << name;
}

}  // namespace
}  // namespace velmor
