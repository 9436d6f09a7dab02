// The flow examination commands run as the editor runs them: `graph`, `ports` and `trace` on
// small inspections in a temporary folder. Nothing here runs a frame.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

using Words = std::vector<std::string>;

// A fixture source, a condition whose `next` is still one id, a disabled status node, a verdict
// whose variadic input reads three references (two of them the same node), a maths node and a
// fixture source that cannot be configured, both off the flow.
constexpr const char* kFlow = R"(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
next = "gate"
params = { x = 1.0 }

[[node]]
id = "gate"
type = "condition"
next = "p1"
params = { expression = "fix.fixture.x > 0" }

[[node]]
id = "p1"
type = "status"
enabled = false
next = "p2"
params = { expression = "fix.fixture.x > 0" }

[[node]]
id = "p2"
type = "status"
next = "result"
params = { expression = "fix.fixture.y > 0" }

[[node]]
id = "result"
type = "verdict"
params = { mode = "all_pass", checks = ["p1.verdict", "p2.verdict", "p1.verdict"] }

[[node]]
id = "sum"
type = "math"
params = { in = [{ name = "a", from = "fix.fixture.x" }], out = [{ name = "twice", expression = "a + fix.fixture.y" }] }

[[node]]
id = "broken"
type = "fixture_source"
params = { x = "abc" }
)";

// Two maths nodes that read each other, and no [flow] table.
constexpr const char* kLoop = R"(format_version = 2

[[node]]
id = "a"
type = "math"
params = { in = [{ name = "v", from = "b.values.y" }], out = [{ name = "x", expression = "v + 1" }] }

[[node]]
id = "b"
type = "math"
params = { in = [{ name = "v", from = "a.values.x" }], out = [{ name = "y", expression = "v + 1" }] }
)";

// Declared variables and variants, and a setting the operator may adjust.
constexpr const char* kDeclared = R"(format_version = 2
default_variant = "small"

[[variable]]
name = "total"
type = "float"
initial = 0.0

[[variable]]
name = "n"
type = "int"
initial = 0

[[variant]]
id = "small"
set = { "fix.x" = 1.0 }

[[variant]]
id = "big"
set = { "fix.x" = 5.0 }

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
params = { x = 1.0 }
authority = { x = { operator = "adjust", min = 0.0, max = 9.0, reason = "line setup" } }
)";

constexpr const char* kPortsUsage = "usage: velmor ports <pipeline.toml> <node> [--json]";
constexpr const char* kTraceUsage = "usage: velmor trace <pipeline.toml> <node>";
constexpr const char* kIds = "fix, gate, p1, p2, result, sum, broken";

class FlowCommands : public ProgramFolderTest {
 protected:
  FlowCommands() {
    write("flow/pipeline.toml", kFlow);
    write("loop/pipeline.toml", kLoop);
    write("declared/pipeline.toml", kDeclared);
  }
  void write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << text;
  }
  const std::string flow_ = path("flow/pipeline.toml");
  const std::string loop_ = path("loop/pipeline.toml");
};

TEST_F(FlowCommands, GraphListsEveryNodeInFlowOrderThenThoseOffTheFlow) {
  auto r = run_program({"graph", flow_});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "flow\tstart=fix\n"
            "fix\tfixture_source\t-> gate\n"
            "gate\tcondition\t-> p1\tfix.fixture.x\n"
            "p1\tstatus\t(off)\t-> p2\tfix.fixture.x\n"
            "p2\tstatus\t-> result\tfix.fixture.y\n"
            "result\tverdict\tchecks=p1.verdict\tchecks=p2.verdict\tchecks=p1.verdict\n"
            "sum\tmath\ta=fix.fixture.x\tfix.fixture.y\n"
            "broken\tfixture_source\n"
            "sum\t(off the flow)\n"
            "broken\t(off the flow)\n");
}

TEST_F(FlowCommands, GraphWithoutAStartHasEveryNodeOffTheFlow) {
  auto text = run_program({"graph", loop_});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out.find("flow\tstart="), std::string::npos);
  EXPECT_NE(text.out.find("a\t(off the flow)\nb\t(off the flow)\n"), std::string::npos);

  auto json = run_program({"graph", "--json", loop_});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_FALSE(document.contains("start"));
  EXPECT_EQ(document["unreachable"], nlohmann::json({"a", "b"}));
}

TEST_F(FlowCommands, GraphJsonGivesTheEditorEveryNode) {
  auto r = run_program({"graph", flow_, "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one line
  const auto document = nlohmann::json::parse(r.out);
  EXPECT_EQ(document["pipeline"], flow_);
  EXPECT_EQ(document["start"], "fix");
  EXPECT_EQ(document["unreachable"], nlohmann::json({"sum", "broken"}));
  EXPECT_FALSE(document.contains("variant"));
  EXPECT_FALSE(document.contains("variables"));
  const auto& nodes = document["node"];
  ASSERT_EQ(nodes.size(), 7u);

  // The source: the line of its id, its settings, its output with members, then the engine's.
  EXPECT_EQ(nodes[0].dump(),
            R"({"id":"fix","in":[],"line":7,"next":"gate","out":[{"in_expression":true,)"
            R"("member":["x","y","angle","ambiguous"],"name":"fixture","produced":true,)"
            R"("type":"fixture"},{"engine":true,"in_expression":true,"name":"status",)"
            R"("produced":true,"type":"run_status"}],"params":{"x":1.0},"type":"fixture_source"})");
  // A branching type offers its branches while `next` is one id; the input it wires itself
  // names the setting it comes from.
  EXPECT_EQ(nodes[1]["branch"], nlohmann::json({"true", "false"}));
  EXPECT_EQ(nodes[1]["next"], "p1");
  EXPECT_EQ(nodes[1]["in"].dump(),
            R"([{"from":["fix.fixture.x"],"from_param":"expression","name":"fix.fixture.x",)"
            R"("required":true,"type":"any"}])");
  EXPECT_EQ(nodes[2]["enabled"], false);
  EXPECT_FALSE(nodes[3].contains("enabled"));
  // The variadic input with its three references; a setting the mode leaves unread.
  EXPECT_EQ(nodes[4]["in"].dump(),
            R"([{"from":["p1.verdict","p2.verdict","p1.verdict"],"name":"checks",)"
            R"("type":"array<status>","variadic":true}])");
  EXPECT_TRUE(nodes[4]["unavailable"].contains("expression"));
  EXPECT_EQ(nodes[5]["out"][0]["member"], nlohmann::json({"twice"}));
  // The node that cannot be configured stays, with nothing but the engine's port.
  EXPECT_EQ(nodes[6]["id"], "broken");
  EXPECT_EQ(nodes[6]["out"].size(), 1u);
}

TEST_F(FlowCommands, GraphJsonCarriesVariablesVariantsAndAuthority) {
  const std::string declared = path("declared/pipeline.toml");
  auto r = run_program({"graph", declared, "--json", "--variant", "big"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto document = nlohmann::json::parse(r.out);
  EXPECT_EQ(document["variant"], "big");
  EXPECT_EQ(document["variants"], nlohmann::json({"small", "big"}));
  EXPECT_EQ(document["variables"].dump(),
            R"([{"name":"total","type":"f32"},{"name":"n","type":"int"}])");
  EXPECT_EQ(document["node"][0]["params"].dump(), R"({"x":5.0})");
  EXPECT_EQ(document["node"][0]["authority"].dump(),
            R"({"x":{"max":9.0,"min":0.0,"operator":"adjust","reason":"line setup"}})");
  EXPECT_FALSE(document.contains("unreachable"));
}

TEST_F(FlowCommands, RefusalsAndAnswersOfPortsAndTrace) {
  struct Case {
    Words args;
    int exit;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"ports", flow_, "result"},
       0,
       "in\tchecks\tarray<status>\nout\tverdict\tstatus\nout\tfailed\tarray<string>\n"
       "out\tabsent\tarray<string>\nout\tstatus\trun_status\n",
       ""},
      // A node without outputs: its inputs, then only the engine's port.
      {{"ports", "--json", flow_, "gate"},
       0,
       R"({"in":[{"from_param":"expression","name":"fix.fixture.x","type":"any"}],"node":"gate",)"
       R"("out":[{"engine":true,"name":"status","type":"run_status"}]})"
       "\n",
       ""},
      {{"ports", flow_, "gate"},
       0,
       "in\tfix.fixture.x\tany\tfrom params -> expression\nout\tstatus\trun_status\n",
       ""},
      {{"ports"}, 64, "", std::string("ports needs a pipeline and a node id\n\n") + kPortsUsage},
      {{"ports", flow_}, 64, "", std::string("ports needs a node id\n\n") + kPortsUsage},
      {{"ports", flow_, "gate", "x"},
       64,
       "",
       std::string("unexpected argument 'x'\n\n") + kPortsUsage},
      {{"ports", flow_, "nope"},
       64,
       "",
       std::string("no node 'nope' in this pipeline. It has: ") + kIds + "\n\n" + kPortsUsage},
      // Both inputs read p1, which is expanded once.
      {{"trace", flow_, "result"},
       0,
       "result\n├ p1.verdict  → checks\n│ └ fix.fixture.x\n├ p2.verdict  → checks\n"
       "│ └ fix.fixture.y\n└ p1.verdict  → checks\n",
       ""},
      {{"trace", flow_, "fix"}, 0, "fix\n", ""},
      // A loop ends where it meets a node already expanded.
      {{"trace", loop_, "a"}, 0, "a\n└ b.values.y  → v\n  └ a.values.x  → v\n", ""},
      {{"trace", flow_}, 64, "", std::string("trace needs <pipeline> <node>\n\n") + kTraceUsage},
      {{"trace", flow_, "a", "--json"},
       64,
       "",
       std::string("unexpected argument '--json'\n\n") + kTraceUsage},
      {{"trace", flow_, "nope"},
       3,
       "",
       std::string("no node called `nope`. This pipeline has: ") + kIds},
  };
  for (const Case& c : cases) {
    auto r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args[0] << " " << c.args.back() << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(r.err, c.err.empty() ? "" : "error: " + c.err + "\n")
        << c.args[0] << " " << c.args.back();
  }
}

TEST_F(FlowCommands, GraphRefusesWhatARunWouldRefuse) {
  auto missing = run_program({"graph", flow_, "--variant"});
  EXPECT_EQ(missing.exit_code, 64);
  EXPECT_EQ(missing.err.rfind("error: --variant requires a variant id\n", 0), 0u) << missing.err;
  auto extra = run_program({"graph", flow_, "more"});
  EXPECT_EQ(extra.exit_code, 64);
  EXPECT_EQ(extra.err.rfind("error: unexpected argument 'more'\n", 0), 0u) << extra.err;
  EXPECT_EQ(extra.out, "");
}

}  // namespace
}  // namespace velmor::test
