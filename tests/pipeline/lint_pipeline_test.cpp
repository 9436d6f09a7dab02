// The pipeline lint: its findings and their order, the load's problems repeated, absolute file
// paths by both platforms' rules, variant keys that do not vary, and the JSON form.
#include <gtest/gtest.h>

#include "checks_fixture.hpp"
#include "os/build_target.hpp"
#include "pipeline/lint.hpp"
#include "pipeline_text.hpp"

namespace velmor {
namespace {

using namespace testing_fixture;

// Lints whole pipelines and compares codes, nodes, lines, messages and severities, then covers the
// path rules and the JSON form on their own. The `PipelineLint` fixture loads a text tolerantly,
// so that a broken pipeline still reaches `pipeline_lint`, and keeps the loaded pipeline for the
// expectations to read. Each call of its `lint` replaces that pipeline, so line numbers and load
// problems have to be read before the next call. Path tests pass the platform explicitly and give
// the same result on any host.
const char* kCamera = R"(
[[param]]
path = "model"
type = "string"
file = "read"
[[param]]
path = "images[].path"
type = "string"
file = "read"
[[param]]
path = "threshold"
type = "float"
[[param]]
path = "fail"
type = "bool"
)";

// One setting has two effects: `fail = true` makes this check fire and also makes
// `FixtureNode::configure` return an error. That overlap lets the tests see whether a problem
// already covered by a check is reported twice.
const char* kChecked = R"(
[[param]]
path = "fail"
type = "bool"
[[check]]
id = "told_to_fail"
severity = "error"
when = "params.fail == true"
message = "this node is told to fail"
)";

// `fixture_port` does not set `required`, and the unfed input finding depends on it.
PortDecl required_port(std::string name) {
  PortDecl p = fixture_port(std::move(name));
  p.required = true;
  return p;
}

// `judge` gives a status and `out` writes to a controller, the pair behind the missing trust
// finding. No type here names a trust port. `needs` marks its input as required in both the
// manifest text and the port.
std::vector<FixtureType> lint_types() {
  return {
      {"camera", kCamera, {}, {fixture_port("count")}},
      {"checked", kChecked, {}, {}},
      {"judge", "", {}, {fixture_port("verdict", ValueType::of(ValueTypeKind::Status))}},
      {"out",
       "[[input]]\nname = \"value\"\ntypes = [\"any\"]\n",
       {fixture_port("value")},
       {},
       true},
      {"needs",
       "[[input]]\nname = \"value\"\ntypes = [\"any\"]\nrequired = true\n",
       {required_port("value")}},
  };
}

// "{check} {node or -} {line} {severity}" per finding.
std::vector<std::string> summary_with_severity(const std::vector<LintFinding>& findings) {
  std::vector<std::string> out;
  for (const LintFinding& f : findings) {
    out.push_back(f.check + " " + f.node.value_or("-") + " " + std::to_string(f.line) + " " +
                  std::string(severity_word(f.severity)));
  }
  return out;
}

class PipelineLint : public ::testing::Test {
 protected:
  std::vector<LintFinding> lint(const std::string& text,
                                PathPlatform platform = PathPlatform::Linux) {
    // Kept in the member rather than a local because `line` and the tests read it after the call.
    pipeline = fixture_load(text, registry);
    auto findings = pipeline_lint(pipeline, platform);
    EXPECT_TRUE(findings.ok()) << findings.error().text();
    // A failed lint is already recorded as a test failure above, and the empty list lets the test
    // go on without reading a missing value.
    return findings.ok() ? *findings : std::vector<LintFinding>{};
  }
  std::string line(std::size_t i) const { return std::to_string(pipeline.sources[i].line); }

  NodeRegistry registry = fixture_registry(lint_types());
  Pipeline pipeline;
};

// Small inspections and every finding the lint gives them: code, node, line (the line the loader
// records for the node, that of its `id`) and message.
TEST_F(PipelineLint, SmallInspections) {
  struct Expected {
    std::string check;
    std::string node;  // empty: none
    std::size_t line;
    std::string message;
  };
  struct Case {
    std::string text;
    std::vector<Expected> want;
  };
  const Case cases[] = {
      {"format_version = 2\n",
       {{"no_nodes", "", 1,
         "this inspection has no nodes, so it cannot look at anything or reach a verdict."}}},
      {kHead + node("cam", "camera") + node("lost", "camera"),
       {{"off_the_flow", "lost", 8,
         "nothing points at `lost`, so the flow never reaches it and every output it has "
         "reports `skipped`"}}},
      {kHead + node("cam", "camera", "enabled = false\n"),
       {{"disabled", "cam", 5,
         "`cam` is switched off (`enabled = false`), so it does not run: everything it would "
         "produce is absent, and every node reading it is absent too"}}},
      {kHead + node("cam", "checked", "params = { fail = false }\n") +
           node("lost", "checked", "params = { fail = true }\n"),
       {{"off_the_flow", "lost", 9,
         "nothing points at `lost`, so the flow never reaches it and every output it has "
         "reports `skipped`"},
        {"told_to_fail", "lost", 9, "this node is told to fail"}}},
      {kHead + node("cam", "camera", "next = \"p\"\n") + node("p", "needs"),
       {{"unfed_input", "p", 9,
         "node 'p' has nothing feeding its required input 'value'. Give it a member reference "
         "naming what it reads: `value = \"<node>.<member>\"` in this node's `params`."}}},
      {kHead + node("cam", "camera", "params = { model = \"/m.png\" }\n"),
       {{"absolute_path", "cam", 5,
         "`cam.model` is an absolute path, so this pipeline only runs on this machine"}}},
  };
  for (const Case& c : cases) {
    std::vector<Expected> got;
    for (const LintFinding& f : lint(c.text)) {
      got.push_back({f.check, f.node.value_or(""), f.line, f.message});
    }
    // The sizes must agree before the loop indexes both lists. The second `lint` call is part of
    // the failure message and so runs only when the assertion fails.
    ASSERT_EQ(got.size(), c.want.size())
        << c.text << ::testing::PrintToString(summary_with_severity(lint(c.text)));
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].check, c.want[i].check) << c.text;
      EXPECT_EQ(got[i].node, c.want[i].node) << c.text;
      EXPECT_EQ(got[i].line, c.want[i].line) << c.text;
      EXPECT_EQ(got[i].message, c.want[i].message) << c.text;
    }
  }
}

TEST_F(PipelineLint, EmptyDocumentOnlyWarns) {
  auto findings = lint("format_version = 2\n");
  EXPECT_EQ(summary_with_severity(findings), std::vector<std::string>{"no_nodes - 1 warning"});
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].message,
            "this inspection has no nodes, so it cannot look at anything or reach a verdict.");
  // Having no nodes is a warning, so a pipeline with nothing but warnings still counts as free of
  // errors.
  EXPECT_TRUE(lint_has_no_errors(findings));
}

TEST_F(PipelineLint, LoadProblemsAfterTheFlowFindings) {
  // `bad` fails to configure and its own check already says so with an error: its unconfigured
  // problem is not repeated. `plain` fails with nothing else said: the problem is its finding.
  auto findings = lint(kHead + node("cam", "camera", "next = \"bad\"\n") +
                       node("bad", "checked", "next = \"plain\"\nparams = { fail = true }\n") +
                       node("plain", "camera", "params = { fail = true }\n"));
  // The declared check comes first and the load problem after it. `bad` has a load problem too,
  // but only its `told_to_fail` shows.
  EXPECT_EQ(summary_with_severity(findings),
            (std::vector<std::string>{"told_to_fail bad " + line(1) + " error",
                                      "unconfigured plain " + line(2) + " error"}));
  // `plain` is the last node, so its problem is the last the load recorded, and its message is
  // passed on unchanged. This reads the pipeline of the `lint` call above.
  EXPECT_EQ(findings[1].message, pipeline.problems().back().message);
  EXPECT_EQ(findings[1].explain,
            "The editor lets a flowchart pass through states like this one while it is being "
            "drawn, and running refuses them until they are put right.");

  // A problem of the whole flow points at line 1.
  EXPECT_EQ(summary_with_severity(lint("format_version = 2\n" + node("cam", "camera"))),
            (std::vector<std::string>{"no_start - 1 error"}));
}

TEST_F(PipelineLint, VerdictWithoutTrust) {
  auto findings = lint(kHead + node("cam", "judge", "next = \"out\"\n") +
                       node("out", "out", "params = { value = \"cam.verdict\" }\n"));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(summary_with_severity(findings),
            (std::vector<std::string>{"verdict_without_trust - 1 error"}));
  // `rfind` with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(findings[0].message.rfind("node 'out' writes cam.verdict to a controller", 0), 0u);
}

TEST_F(PipelineLint, AbsolutePaths) {
  const std::string text =
      kHead + node("cam", "camera",
                   "[node.params]\nmodel = \"/models/a.png\"\nimages = [{ path = \"rel/b.png\" }, "
                   "{ path = 'C:\\pics\\c.png' }, { path = \"/pics/d.png\" }, { path = 5 }]\n");
  auto linux_findings = lint(text, PathPlatform::Linux);
  // Both hits are hints on the node's own line. `rel/b.png` is relative and the number 5 is no
  // path, so neither is reported.
  EXPECT_EQ(summary_with_severity(linux_findings),
            (std::vector<std::string>{"absolute_path cam " + line(0) + " hint",
                                      "absolute_path cam " + line(0) + " hint"}));
  ASSERT_EQ(linux_findings.size(), 2u);
  EXPECT_EQ(linux_findings[0].message,
            "`cam.model` is an absolute path, so this pipeline only runs on this machine");
  // List positions in the message count from 0, so `images.2` is the third entry.
  EXPECT_EQ(linux_findings[1].message,
            "`cam.images.2.path` is an absolute path, so this pipeline only runs on this machine");

  // The same text under Windows rules: `/models/a.png` and `/pics/d.png` name no drive or server
  // and drop out.
  auto windows_findings = lint(text, PathPlatform::Windows);
  ASSERT_EQ(windows_findings.size(), 1u);
  EXPECT_EQ(windows_findings[0].message,
            "`cam.images.1.path` is an absolute path, so this pipeline only runs on this machine");
}

TEST(AbsolutePath, BothPlatforms) {
  struct Case {
    std::string path;
    bool linux_absolute;
    bool windows_absolute;
  };
  // On Linux a leading slash decides. Windows needs a drive letter followed by a separator, or two
  // leading separators of either kind. `C:a.png` still depends on the drive's current folder and
  // `\data\a.png` on the current drive, so neither is absolute, and `1:` is no drive letter.
  const Case cases[] = {
      {"/data/a.png", true, false},
      {"data/a.png", false, false},
      {"C:\\data\\a.png", false, true},
      {"c:/data/a.png", false, true},
      {"C:a.png", false, false},
      {"\\data\\a.png", false, false},
      {"\\\\server\\share\\a.png", false, true},
      {"\\\\?\\C:\\a.png", false, true},
      {"//server/share", true, true},
      {"1:\\a.png", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_absolute_path(c.path, PathPlatform::Linux), c.linux_absolute) << c.path;
    EXPECT_EQ(is_absolute_path(c.path, PathPlatform::Windows), c.windows_absolute) << c.path;
  }
  EXPECT_EQ(host_path_platform(),
            os::built_for_windows() ? PathPlatform::Windows : PathPlatform::Linux);
}

TEST_F(PipelineLint, VariantKeysThatDoNotVary) {
  // Builds one variant per value. The threshold comes from the list while the model differs each
  // time, `m0.png`, `m1.png` and so on, so only the threshold can be found not to vary.
  const auto variants = [](const std::vector<std::string>& values) {
    std::string text = "format_version = 2\ndefault_variant = \"v0\"\n[flow]\nstart = \"cam\"\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += "[[variant]]\nid = \"v" + std::to_string(i) +
              "\"\nset = { \"cam.threshold\" = " + values[i] + ", \"cam.model\" = \"m" +
              std::to_string(i) + ".png\" }\n";
    }
    // The node's own params repeat the values of `v0`, the default variant.
    return text + node("cam", "camera",
                       "params = { threshold = " + values[0] + ", model = \"m0.png\" }\n");
  };
  auto three = lint(variants({"5", "5", "5"}));
  ASSERT_EQ(summary_with_severity(three),
            (std::vector<std::string>{"variant_key_that_does_not_vary cam " + line(0) + " hint"}));
  EXPECT_EQ(three[0].message, "`cam.threshold` is the same in all 3 variants, so it does not vary");
  // An integer 5 and a float 5.0 count as different values, so this key does vary.
  EXPECT_TRUE(lint(variants({"5", "5.0", "5"})).empty());
  // With a single variant there is nothing to compare, and no hint is given.
  EXPECT_TRUE(lint(variants({"5"})).empty());
}

TEST(LintJson, KeysInTheFixedOrder) {
  const std::vector<LintFinding> findings = {
      {"absolute_path", "a \"quoted\"\tpath", "cam", "first\n\nsecond", "src", 7, Severity::hint},
      {"no_nodes", "empty", {}, {}, {}, 1, Severity::warning},
  };
  // The second finding has no node or explanation, and those keys are left out rather than written
  // as null. The `src` of the first finding is not written at all. Quotes, tabs and line breaks in
  // the texts come out escaped.
  EXPECT_EQ(lint_findings_json(findings),
            "[{\"severity\":\"hint\",\"node\":\"cam\",\"line\":7,\"check\":\"absolute_path\","
            "\"message\":\"a \\\"quoted\\\"\\tpath\",\"explain\":\"first\\n\\nsecond\"},"
            "{\"severity\":\"warning\",\"line\":1,\"check\":\"no_nodes\",\"message\":\"empty\"}]");
  EXPECT_EQ(lint_findings_json({}), "[]");
}

}  // namespace
}  // namespace velmor
