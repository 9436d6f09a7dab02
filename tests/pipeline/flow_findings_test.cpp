// The authoring pass over a whole inspection (unreached nodes, switched-off nodes, declared
// checks, in that order) and the test that a controller is told whether a run can be believed.
#include <gtest/gtest.h>

#include "checks_fixture.hpp"
#include "pipeline/flow_findings.hpp"
#include "pipeline_text.hpp"

namespace velmor {
namespace {

using namespace testing_fixture;

// Runs the authoring pass on small pipelines and compares its findings, then tests separately
// whether a controller that receives a verdict is also told if the run can be believed. Node types
// go into a fresh registry for each test, a text naming those types is loaded against it, and the
// loaded pipeline goes to `checks_flow` or `lint_controller_trust`. Tests that need different
// manifests change a copy of the pipeline's map and pass that in, so the loaded pipeline stays as
// it was.
const char* kGauge = R"(
[[input]]
name = "value"
types = ["any"]
[[param]]
path = "label"
type = "string"
[[param]]
path = "ratio"
type = "float"
[[check]]
id = "always"
severity = "error"
when = "true"
message = "label {params.label}"
[[check]]
id = "open"
severity = "hint"
when = "params.ratio"
message = "never shown"
)";

// The fields are id, manifest text, inputs, outputs, whether the node writes to a controller, and
// its trust port. An input appears twice, in the manifest text and as a port that the node's
// `configure` declares, so change both together.
std::vector<FixtureType> flow_types() {
  const ValueType verdict = ValueType::of(ValueTypeKind::Status);
  return {
      {"src", "", {}, {fixture_port("count"), fixture_port("verdict", verdict)}},
      {"gauge", kGauge, {fixture_port("value")}, {fixture_port("verdict", verdict)}},
      {"other", "", {}, {}},
      {"trust", "", {}, {fixture_port("ok")}, false, "ok"},
      {"out",
       "[[input]]\nname = \"value\"\ntypes = [\"any\"]\n[[input]]\nname = \"more\"\ntypes = "
       "[\"any\"]\nvariadic = true\n",
       {fixture_port("value"), fixture_port("more", ValueType::any(), true)},
       {},
       true},
  };
}

std::vector<std::string> summary(const std::vector<LintFinding>& findings) {
  std::vector<std::string> out;
  for (const LintFinding& f : findings) {
    // A finding that belongs to no node shows `-` in the node's place.
    out.push_back(f.check + " " + f.node.value_or("-") + " " + std::to_string(f.line));
  }
  return out;
}

class FlowFindingsTest : public ::testing::Test {
 protected:
  NodeRegistry registry = fixture_registry(flow_types());
};

TEST_F(FlowFindingsTest, OrderOfTheThreePasses) {
  const std::string text = kHead + node("cam", "src", "next = \"off\"\n") +
                           node("lost", "gauge", "enabled = false\nparams = { label = \"L\" }\n") +
                           node("off", "gauge", "enabled = false\n") + node("stray", "other");
  Pipeline pipeline = fixture_load(text, registry);
  ASSERT_EQ(pipeline.graph.nodes.size(), 4u);
  ManifestRegistry manifests = pipeline.manifests;
  // `stray` is the only node of type `other`. With its manifest gone the pass must still succeed
  // and report the node as off the flow, since that finding needs no manifest.
  manifests.erase("other");
  auto result = checks_flow(pipeline, manifests, nullptr, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error().text();
  // `sources` runs parallel to `graph.nodes`, so index 1 is `lost`, the second node in the text.
  // Taking lines from the load keeps the expectations free of the layout that `node` writes.
  const auto line = [&](std::size_t i) { return std::to_string(pipeline.sources[i].line); };
  // The order is by pass first and by node within a pass, so `lost` turns up three times. `off` is
  // reached through `cam`'s `next` and is therefore only disabled. Declared checks run on both,
  // although one is unreached and both are switched off.
  EXPECT_EQ(
      summary(result->findings),
      (std::vector<std::string>{"off_the_flow lost " + line(1), "off_the_flow stray " + line(3),
                                "disabled lost " + line(1), "disabled off " + line(2),
                                "always lost " + line(1), "always off " + line(2)}));
  EXPECT_EQ(result->findings[0].message,
            "nothing points at `lost`, so the flow never reaches it and every output it has "
            "reports `skipped`");
  EXPECT_EQ(result->findings[0].severity, Severity::warning);
  EXPECT_EQ(result->findings[0].explain->find("\n\nA warning rather than an error on purpose"),
            result->findings[0].explain->find("\n"));
  EXPECT_EQ(result->findings[2].message,
            "`lost` is switched off (`enabled = false`), so it does not run: everything it would "
            "produce is absent, and every node reading it is absent too");
  EXPECT_EQ(result->findings[4].message, "label L");
  // `off` sets no label, and the placeholder for an unset parameter is filled with `none`.
  EXPECT_EQ(result->findings[5].message, "label none");
  // A `when` that reads an unset parameter without a default is neither a finding nor an error: it
  // is listed here with the reason, once for each gauge.
  EXPECT_EQ(result->undecided, (std::vector<UndecidedCheck>{
                                   {"lost", "open", "'ratio' is not set and has no default"},
                                   {"off", "open", "'ratio' is not set and has no default"}}));

  // Without manifests only the flow findings remain.
  auto bare = checks_flow(pipeline, {}, nullptr, std::nullopt);
  ASSERT_TRUE(bare.ok());
  // Two nodes off the flow plus two disabled ones make 4.
  EXPECT_EQ(bare->findings.size(), 4u);
  EXPECT_TRUE(bare->undecided.empty());
}

TEST_F(FlowFindingsTest, WithoutAStartEveryNodeIsOffTheFlow) {
  Pipeline pipeline = fixture_load(
      "format_version = 2\n" + node("a", "other") + node("b", "other") + node("c", "other"),
      registry);
  // No `[flow]` table was loaded, so even the first node counts as unreached. The empty manifest
  // map keeps declared checks out of the result.
  auto result = checks_flow(pipeline, {}, nullptr, std::nullopt);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(
      summary(result->findings),
      (std::vector<std::string>{"off_the_flow a " + std::to_string(pipeline.sources[0].line),
                                "off_the_flow b " + std::to_string(pipeline.sources[1].line),
                                "off_the_flow c " + std::to_string(pipeline.sources[2].line)}));
}

TEST_F(FlowFindingsTest, AFailingWhenEndsThePassWithItsError) {
  Pipeline pipeline = fixture_load(kHead + node("cam", "gauge"), registry);
  ManifestRegistry manifests = pipeline.manifests;
  CheckDecl broken;
  broken.id = "broken";
  broken.when = "nosuch(1)";
  // Added behind the gauge's own two checks. `open` before it is merely undecided, while an
  // unknown function has to fail the whole call.
  manifests["gauge"].check.push_back(broken);
  auto result = checks_flow(pipeline, manifests, nullptr, std::nullopt);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text().find("nosuch"), std::string::npos) << result.error().text();

  // Replaces the condition of the check just added, so the only bad one is now an expression that
  // breaks off after its operator.
  manifests["gauge"].check.back().when = "params.ratio >";
  EXPECT_FALSE(checks_flow(pipeline, manifests, nullptr, std::nullopt).ok());
}

TEST_F(FlowFindingsTest, ControllerTrust) {
  const std::string sources = node("judge", "gauge") + node("a", "gauge") + node("b", "gauge") +
                              node("t", "trust") + node("cam", "src");
  const std::string tail =
      " to a controller, but nothing tells that controller whether the run can be believed. Add "
      "a `status` node and wire its `ok` port here too: without it the controller reads `pass` "
      "from a frame where every check was skipped, and cannot tell a part to scrap from a "
      "machine to look at.";
  struct Case {
    std::string outs;
    std::optional<std::string> want;
  };
  // A verdict needs a companion on the same node: `cam.status` or a port that its type names as
  // trust port, here `t.ok`, will do. A second verdict will not, and both are then named in the
  // message. `cam.count` is no verdict and needs nothing. With two offending writers only `out1`,
  // the first, is reported.
  const Case cases[] = {
      {node("out", "out", "params = { value = \"judge.verdict\" }\n"),
       "node 'out' writes judge.verdict" + tail},
      {node("out", "out", "params = { value = \"judge.verdict\", more = [\"cam.status\"] }\n"),
       std::nullopt},
      {node("out", "out", "params = { value = \"judge.verdict\", more = [\"t.ok\"] }\n"),
       std::nullopt},
      {node("out", "out", "params = { value = \"a.verdict\", more = [\"b.verdict\"] }\n"),
       "node 'out' writes a.verdict and b.verdict" + tail},
      {node("out", "out", "params = { value = \"cam.count\" }\n"), std::nullopt},
      {node("out1", "out", "params = { value = \"a.verdict\" }\n") +
           node("out2", "out", "params = { value = \"b.verdict\" }\n"),
       "node 'out1' writes a.verdict" + tail},
  };
  for (const Case& c : cases) {
    // The judging nodes are not linked into the flow. That does not matter, because this function
    // is called directly and the off-the-flow findings never enter the comparison.
    Pipeline pipeline = fixture_load(kHead + sources + c.outs, registry);
    EXPECT_EQ(lint_controller_trust(pipeline), c.want) << c.outs;
  }
}

}  // namespace
}  // namespace velmor
