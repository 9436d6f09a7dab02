// Loading pipeline.toml through a registry of small test node types: strict and tolerant loads,
// the per-node steps, operator values, variants at load and when switching, and runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "graph/node_unconfigured.hpp"
#include "os/build_target.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline_text.hpp"

namespace velmor {
namespace {

// What the test nodes were configured with, and which of them are told to fail.
std::map<std::string, toml::Value> g_configured;  // node id -> last settings
// Counted before the failure check in configure, so a refused attempt counts as well.
std::map<std::string, int> g_configure_count;
// Emptied by the failure itself, so the attempt to put a node back after a failed switch can
// succeed.
std::set<std::string> g_fail_once;    // the next configure of this node fails
std::set<std::string> g_fail_always;  // every configure of this node fails from now on

// Reads a setting as a double whether it was written as 1 or 1.0. Missing keys and settings that
// are no table give the fallback; another kind of value is a mistake in the test, as it goes
// straight to as_float.
double number(const toml::Value& params, const char* key, double fallback) {
  if (!params.is_table()) return fallback;
  const toml::Value* v = params.as_table().find(key);
  if (v == nullptr) return fallback;
  return v->is_integer() ? static_cast<double>(v->as_integer()) : v->as_float();
}

// A missing key, a value that is not a boolean and settings that are no table all read as false.
bool flag(const toml::Value& params, const char* key) {
  const toml::Value* v = params.is_table() ? params.as_table().find(key) : nullptr;
  return v != nullptr && v->is_boolean() && v->as_boolean();
}

// Ports accept any value type, so wiring in these tests does not turn on type matching. By default
// a port is optional and takes a single reference.
PortDecl port(std::string name, bool required = false, bool variadic = false) {
  PortDecl p;
  p.name = std::move(name);
  p.port_type = ValueType::any();
  p.required = required;
  p.variadic = variadic;
  return p;
}

// Common base of the test nodes. It keeps the bookkeeping in the globals above and leaves the
// choice of ports to the subclass. The globals are keyed by node id, so bind has to run before
// configure.
class TestNode : public Node {
 public:
  Status bind(const NodeContext& context) override {
    id_ = context.node_id;
    // Keeps the cell itself and not the variant name in it, so a test can check that nodes and
    // pipeline share one cell.
    cell_ = context.active_variant;
    return ok();
  }
  Result<NodePorts> configure(const toml::Value& params) override {
    ++g_configure_count[id_];
    // erase returns how many entries it removed, so a one-time failure is used up by being tested.
    // For a node in g_fail_always the test stops earlier and leaves any one-time entry in place.
    if (g_fail_always.count(id_) || g_fail_once.erase(id_) || flag(params, "fail")) {
      return Error("the sensor is not there");
    }
    // Reached only past the failure check, so g_configured keeps the last settings that were not
    // refused there. The variant tests rely on this to see what a node really runs with.
    g_configured[id_] = params;
    const toml::Value* ready = params.as_table().find("not_ready");
    // Assigned in both cases, so configuring again without `not_ready` clears an earlier reason.
    not_ready_ = ready != nullptr ? std::optional<std::string>(ready->as_string()) : std::nullopt;
    return ports(params);
  }
  // The same fixed answers for each test node, whatever its inputs; the tests look at which nodes
  // ran, not at computed values.
  Result<NodeAnswer> run(const NodeInputs&) override {
    return NodeAnswer{NamedValue{"count", Value(std::int64_t{3})},
                      NamedValue{"result", Value(std::int64_t{1})}};
  }
  std::optional<Error> readiness() const override {
    // With a reason of "no light" the text becomes "opening the camera: no light", and check_ready
    // puts the node id in front.
    if (not_ready_) return Error(*not_ready_).context("opening the camera");
    return std::nullopt;
  }

  VariantCell cell_;

 protected:
  virtual Result<NodePorts> ports(const toml::Value& params) = 0;
  std::string id_;
  std::optional<std::string> not_ready_;
};

// A source: outputs `count` and `image`, and `extra` when asked.
class SourceNode : public TestNode {
  Result<NodePorts> ports(const toml::Value& params) override {
    std::vector<PortDecl> outputs{port("count"), port("image")};
    // Makes the ports depend on a setting, which is what lets a variant try to change them.
    if (flag(params, "extra")) outputs.push_back(port("extra"));
    return node_check_outputs(std::move(outputs));
  }
};

// Reads `value` (required) and `more` (variadic); gives `result`.
class ProbeNode : public TestNode {
  // `value` is the required input that the unfed-input cases leave out.
  Result<NodePorts> ports(const toml::Value& params) override {
    std::vector<PortDecl> inputs{port("value", true)};
    // `single` removes the variadic input, so a reference to `more` then names a port this
    // configuration does not read.
    if (!flag(params, "single")) inputs.push_back(port("more", false, true));
    return node_check_ports(std::move(inputs), {port("result")});
  }
};

// Decides between `true` and `false`.
class CondNode : public TestNode {
  // No data outputs; the two branches come from the manifest and not from the ports.
  Result<NodePorts> ports(const toml::Value&) override { return node_check_outputs({}); }
};

// Ends inside the [type] table, so text appended to it has to open with a table header of its own,
// or its keys would land in [type].
std::string manifest_head(const std::string& id) {
  return "manifest_version = 1\n[type]\nid = \"" + id + "\"\nname = \"" + id +
         "\"\nplugin = \"velmor-nodes-builtin\"\nversion = \"1.0.0\"\ncategory = "
         "\"Measurements\"\nsummary = \"S.\"\n";
}

// Builds a registry with just these three types, so messages that list the known types have a
// fixed text.
NodeRegistry test_registry() {
  NodeRegistry registry = registry_new();
  // The flags on the parameters matter more than their names: input_path and input_frame receive
  // the two parts of a given picture, and a calibration parameter may not be set by a variant.
  // `edge.min_contrast` is a nested setting reached by a dotted path.
  const std::string source = manifest_head("source") + R"(
[[param]]
path = "exposure"
type = "float"
[[param]]
path = "gain"
type = "float"
[[param]]
path = "directory"
type = "string"
file = "read_dir"
input_path = true
[[param]]
path = "frame"
type = "string"
input_frame = true
[[param]]
path = "calib"
type = "string"
calibration = true
[[param]]
path = "model"
type = "string"
artefact = true
[[param]]
path = "extra"
type = "bool"
[[param]]
path = "fail"
type = "bool"
[[param]]
path = "not_ready"
type = "string"
[[param]]
path = "edge.min_contrast"
type = "float"
)";
  // `out` is marked as a file the node writes and has a default, so the folder rules apply to it
  // even when a pipeline leaves it out.
  const std::string probe = manifest_head("probe") + R"(
[[input]]
name = "value"
types = ["f32"]
required = true
[[input]]
name = "more"
types = ["f32"]
variadic = true
[[param]]
path = "threshold"
type = "float"
[[param]]
path = "max"
type = "float"
limit = true
[[param]]
path = "single"
type = "bool"
[[param]]
path = "fail"
type = "bool"
[[param]]
path = "out"
type = "string"
file = "write"
default = "logs/probe.txt"
)";
  // `yields` says the expression must come out as bool, which the loader checks when it is given a
  // typer.
  const std::string cond = manifest_head("cond") + R"(
[[param]]
path = "expression"
type = "expression"
yields = "bool"
[[branch]]
name = "true"
[[branch]]
name = "false"
)";
  // A manifest that does not register shows up as a test failure here, with the reason, instead of
  // as an unknown type later on.
  auto add = [&](NodeFactoryFn make, const std::string& text) {
    Status s =
        registry_add_type(registry, std::make_shared<const NodeFactoryFn>(std::move(make)), text);
    EXPECT_TRUE(s.ok()) << s.error().text();
  };
  add([] { return std::make_unique<SourceNode>(); }, source);
  add([] { return std::make_unique<ProbeNode>(); }, probe);
  add([] { return std::make_unique<CondNode>(); }, cond);
  return registry;
}

using testing_fixture::kHead;
// Stops while the [[node]] table is still open, so a test can append more keys of that node, such
// as a label or params.
const std::string kCam = "[[node]]\nid = \"cam\"\ntype = \"source\"\nnext = \"p\"\n";
// Stops inside [node.params], so lines appended to it become further settings of `p`.
const std::string kProbe =
    "[[node]]\nid = \"p\"\ntype = \"probe\"\n[node.params]\nvalue = \"cam.count\"\n";

class PipelineLoad : public ::testing::Test {
 protected:
  // The records are globals and outlive a single test, so they are emptied first; otherwise counts
  // and planned failures would leak from one test into the next.
  void SetUp() override {
    g_configured.clear();
    g_configure_count.clear();
    g_fail_once.clear();
    g_fail_always.clear();
  }

  // Loads text with the fixture's registry. Notes go to a stream owned by the fixture, and a state
  // store is passed on only if the test has set one.
  Result<Pipeline> load(const std::string& text, bool tolerant = false,
                        std::optional<std::string> variant = std::nullopt) {
    PipelineLoadOptions options;
    options.tolerant = tolerant;
    options.requested_variant = std::move(variant);
    options.notes = &notes;
    if (store) options.context.state = store;
    return pipeline_load(PipelineSource::text(text), registry, std::move(options));
  }
  // Gives the error text, or "loaded" when there was none, so a load that wrongly succeeds shows
  // up as a plain mismatch.
  std::string failure(const std::string& text, bool tolerant = false) {
    auto p = load(text, tolerant);
    return p.ok() ? "loaded" : p.error().text();
  }

  NodeRegistry registry = test_registry();
  std::ostringstream notes;
  std::shared_ptr<StateStore> store;
};

TEST_F(PipelineLoad, LoadsAndRuns) {
  auto p = load(kHead + kCam + "label = \"Camera\"\n" + kProbe + "more = [\"cam.count\"]\n");
  ASSERT_TRUE(p.ok()) << p.error().text();
  Pipeline& pipeline = p.value();
  ASSERT_EQ(pipeline.graph.nodes.size(), 2u);
  EXPECT_TRUE(pipeline.problems().empty());
  EXPECT_EQ(pipeline.sources[0].line, 5u);
  EXPECT_EQ(pipeline.sources[0].label, "Camera");
  const NodeEntry& probe = pipeline.graph.nodes[1];
  // A required input given as a plain string becomes a single wire. `more` was written as a list
  // and becomes a list wire, even with one reference in it.
  ASSERT_EQ(probe.wires.size(), 2u);
  EXPECT_EQ(probe.wires[0].kind, Wire::Kind::One);
  EXPECT_EQ(probe.wires[1].kind, Wire::Kind::List);
  auto frame = run_frame(pipeline);
  ASSERT_TRUE(frame.ok()) << frame.error().text();
  EXPECT_EQ(frame.value().nodes.size(), 2u);
  EXPECT_TRUE(check_ready(pipeline).ok());
}

// A relative file the node writes is joined to the inspection's folder, and may not leave it;
// left out, its default is joined the same way.
TEST_F(PipelineLoad, WrittenFilesStayInTheFolder) {
  // On Windows the folder and the absolute path are on drives, and every `/` of a resolved path
  // is written `\`.
  const auto here = [](std::string path, bool resolved) {
    if (!os::built_for_windows()) return path;
    // Only these two roots get a drive. Relative paths pass unchanged, so on Windows the cases
    // still test joining to the folder.
    if (path.starts_with("/srv/")) path.insert(0, "C:");
    if (path.starts_with("/var/")) path.insert(0, "D:");
    // What a pipeline author writes keeps its slashes; only the expected result gets backslashes.
    if (resolved) std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  };
  struct Case {
    std::string out;       // empty: the setting left out
    std::string resolved;  // empty: refused
  };
  // What counts is whether the path climbs above the folder at some point, not whether it contains
  // `..`. "logs/../run.txt" goes down one and up one, so it stays inside and is kept as written;
  // "logs/../../run.txt" ends one level above and is refused. An absolute path is taken as meant.
  const std::vector<Case> cases = {
      {"", "/srv/insp/logs/probe.txt"},
      {"logs/run.txt", "/srv/insp/logs/run.txt"},
      {"logs/../run.txt", "/srv/insp/logs/../run.txt"},
      {"/var/log/run.txt", "/var/log/run.txt"},
      {"../run.txt", ""},
      {"logs/../../run.txt", ""},
      {"./../other/run.txt", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    PipelineLoadOptions options;
    options.notes = &notes;
    const std::string out = here(c.out, false);
    // An empty case adds no line at all, so the manifest's default is what gets resolved.
    const std::string text =
        kHead + kCam + kProbe + (c.out.empty() ? "" : "out = \"" + out + "\"\n");
    auto p = pipeline_load(PipelineSource::text(text, here("/srv/insp", false)), registry,
                           std::move(options));
    if (c.resolved.empty()) {
      ASSERT_FALSE(p.ok());
      EXPECT_EQ(p.error().text(), "in node 'p': `out = \"" + c.out +
                                      "\"` climbs out of the inspection's folder with `..`. Write "
                                      "a path inside the folder, or an absolute path to write "
                                      "somewhere else on purpose.");
      continue;
    }
    ASSERT_TRUE(p.ok()) << p.error().text();
    // The node itself receives the resolved path, so it does not need to know the folder.
    EXPECT_EQ(g_configured["p"].as_table().find("out")->as_string(), here(c.resolved, true));
  }
}

// A file source is read whole, its folder is the inspection folder, the pipeline records it, and
// its failures name it.
TEST_F(PipelineLoad, LoadsAFileUnderItsPath) {
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / "velmor_pipeline_load_file";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "pipeline.toml";
  auto load_file = [&](const std::string& text) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the load below opens it. Binary mode keeps line ends as written.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return pipeline_load(PipelineSource::file(file), registry, PipelineLoadOptions{});
  };

  auto p = load_file(kHead + kCam + kProbe + "out = \"logs/run.txt\"\n");
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p->file, file);
  // No folder is passed in: it is taken from where the file lies, and relative output paths are
  // joined to it.
  EXPECT_EQ(p->folder, dir);
  EXPECT_EQ(g_configured["p"].as_table().find("out")->as_string(),
            (dir / "logs/run.txt").make_preferred().string());

  auto refused = load_file(kHead + kCam + kProbe + "out = \"../run.txt\"\n");
  ASSERT_FALSE(refused.ok());
  // The prefix with the file name comes from loading a file; the same refusal for plain text
  // begins at "in node 'p'".
  EXPECT_EQ(
      refused.error().text().rfind("in pipeline file " + file.string() + ": in node 'p': ", 0), 0u)
      << refused.error().text();

  // Removing the folder makes the second load fail at reading. Only the start of that message is
  // fixed, since the rest comes from the system.
  std::filesystem::remove_all(dir);
  auto missing = pipeline_load(PipelineSource::file(file), registry, PipelineLoadOptions{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text().rfind("reading pipeline file " + file.string() + ": ", 0), 0u)
      << missing.error().text();
}

// Each refusal of the per-node steps, as a strict load reports it.
TEST_F(PipelineLoad, NodeStepRefusals) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Without a `next`, unlike kCam, so each case can add its own keys or connect the node in its
  // own way.
  const std::string cam = "[[node]]\nid = \"cam\"\ntype = \"source\"\n";
  // A disabled node is still configured, as the case with `enabled = false` shows. When several
  // branches are unknown, the first by name is reported: 'maybe' comes before 'zz' although it is
  // written later. The last case fails while the text is being read, so it carries the position in
  // the text instead of a node name.
  const Case cases[] = {
      {kHead + cam + "[[node]]\nid = \"x\"\ntype = \"lens\"\n",
       "creating node 'x' (type 'lens'): unknown node type 'lens'. Known types: cond, probe, "
       "source"},
      {kHead + cam + "params = { fail = true }\n",
       "configuring node 'cam': the sensor is not there"},
      {kHead + cam + "enabled = false\nparams = { fail = true }\n",
       "configuring node 'cam': the sensor is not there"},
      {kHead + cam + "outputs = []\n",
       "node 'cam' has `outputs = []`, so it would work nothing out and every node reading it "
       "would report absence. Remove the node, or name the outputs to keep: count, image"},
      {kHead + cam + "outputs = [\"count\", \"status\"]\n",
       "node 'cam' names `status` in `outputs`. That port is on every node and is always "
       "produced: it is how a reader knows whether the other answers can be believed, so it is "
       "not something a pipeline turns on or off. Leave it out; it stays."},
      {kHead + cam + "outputs = [\"area\"]\n",
       "node 'cam' names `area` in `outputs`, and a 'source' has no such output. It has: count, "
       "image"},
      {kHead + cam + "next = \"p\"\n[[node]]\nid = \"p\"\ntype = \"probe\"\n",
       "node 'p' has nothing feeding its required input 'value'. Give it a member reference "
       "naming what it reads: `value = \"<node>.<member>\"` in this node's `params`."},
      {kHead + cam + "next = \"p\"\n" + kProbe + "single = true\nmore = \"cam.count\"\n",
       "node 'p' feeds 'more', which type 'probe' does not read at this configuration. It "
       "reads: value."},
      {kHead + cam +
           "next = \"p\"\n[[node]]\nid = \"p\"\ntype = \"probe\"\nparams = { value = "
           "5 }\n",
       "in node 'p', 'value' names another node's member, so it is a string; this is a whole "
       "number. Write `value = \"<node>.<member>\"`."},
      {kHead + cam +
           "next = \"p\"\n[[node]]\nid = \"p\"\ntype = \"probe\"\nparams = { value = "
           "[\"cam.count\"] }\n",
       "in node 'p', 'value' reads one member, so it takes one reference rather than a list. "
       "Write `value = \"<node>.<member>\"`."},
      {kHead + cam + "next = 5\n",
       "in node 'cam', `next` says which node runs after this one, so it is a node id as a "
       "string; this is a whole number."},
      {kHead + cam + "next = \"c\"\n[[node]]\nid = \"c\"\ntype = \"cond\"\nnext = 5\n",
       "in node 'c', `next` says which node runs after this one, so it is a node id as a string; "
       "this is a whole number. Type 'cond' branches, so it takes a table instead: `[node.next]` "
       "with one key per branch (true, false)."},
      {kHead + cam +
           "next = \"c\"\n[[node]]\nid = \"c\"\ntype = \"cond\"\nnext = { true = "
           "\"cam\", zz = \"cam\", maybe = \"cam\" }\n",
       "node 'c' sends the flow on branch 'maybe', which type 'cond' does not have. It branches "
       "on: true, false."},
      {kHead + cam + "next = { yes = \"cam\" }\n",
       "node 'cam' sends the flow on branch 'yes', which type 'source' does not have. That type "
       "has one arrow out -- write `next = \"<id>\"`."},
      {"format_version = 2\n[[variable]]\nname = \"1x\"\ntype = \"int\"\ninitial = 1\n",
       "in this pipeline's variables: `1x` is not a name a variable may have. A letter or `_`, "
       "then letters, digits or `_` \u2014 it is read as `var.1x` inside an expression, and that "
       "is what has to parse."},
      {kHead + cam + "[node.authority.gain]\noperator = \"adjust\"\n",
       "in node 'cam': `gain` grants `adjust` with no bounds. A range is what is being granted: "
       "without one this is authority over any value at all, and the operator view becomes a "
       "second configuration surface outside version control.\nAdd `min` and `max`."},
      {kHead + "[[node]]\nid = \"cam\"\ntype = \"lens\"\n[node.authority.gain]\noperator = "
               "\"none\"\n",
       "node 'cam' grants operator authority and its type 'lens' is not registered"},
      {"format_version = 2\n[[node]]\nid = 3\n",
       "parsing pipeline: TOML parse error at line 3, column 6\n  |\n3 | id = 3\n  |      "
       "^\ninvalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.want) << c.text;
}

// The same broken document: a strict load stops, a tolerant one records and goes on.
TEST_F(PipelineLoad, StrictAndTolerant) {
  // Three faults in three nodes: `cam` fails to configure, `p` has nothing for its required input,
  // and `q` gives a number where a reference belongs.
  const std::string text = kHead + kCam +
                           "params = { fail = true }\n[[node]]\nid = \"p\"\ntype = "
                           "\"probe\"\nnext = \"q\"\n[[node]]\nid = \"q\"\ntype = \"probe\"\n"
                           "[node.params]\nvalue = \"cam.count\"\nsingle = true\nmore = 1\n";
  EXPECT_EQ(failure(text), "configuring node 'cam': the sensor is not there");
  auto p = load(text, true);
  ASSERT_TRUE(p.ok()) << p.error().text();
  const auto& problems = p.value().problems();
  // At least three, since one fault can bring others with it; only the first three are pinned
  // down.
  ASSERT_GE(problems.size(), 3u);
  EXPECT_EQ(problems[0],
            (Problem{"unconfigured", "configuring node 'cam': the sensor is not there", "cam"}));
  EXPECT_EQ(problems[1].code, "unfed_input");
  EXPECT_EQ(problems[1].node, "p");
  EXPECT_EQ(problems[2].code, "bad_reference");
  EXPECT_EQ(problems[2].node, "q");
  const NodeEntry& cam = p.value().graph.nodes[0];
  // The failed node keeps its place in the graph so that the flow still has a node there, but it
  // has no ports or wires and its object is an UnconfiguredNode.
  EXPECT_TRUE(cam.outputs.empty() && cam.wires.empty());
  EXPECT_NE(dynamic_cast<UnconfiguredNode*>(cam.node.get()), nullptr);

  // Runs are refused with the first problem's words; a run up to a node upstream of every
  // problem goes ahead, one downstream of the failed node does not.
  Pipeline& pipeline = p.value();
  auto run = run_frame(pipeline);
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error().text(), "configuring node 'cam': the sensor is not there");
  // `p` comes after the failed `cam`, so even a run that stops at `p` would have to pass through
  // it.
  EXPECT_FALSE(run_frame_until(pipeline, "p").ok());

  // Here the fault is in the last node, so the camera before it is sound and can be run by itself.
  auto upstream = load(kHead + kCam + "[[node]]\nid = \"p\"\ntype = \"probe\"\n" +
                           "params = { value = \"cam.count\", fail = true }\n",
                       true);
  ASSERT_TRUE(upstream.ok()) << upstream.error().text();
  EXPECT_TRUE(run_frame_until(upstream.value(), "cam").ok());
  EXPECT_TRUE(run_frame_until(upstream.value(), "p").ok());  // the failed node itself
  // A full run is refused because of the recorded problem, although the partial runs above
  // succeeded.
  EXPECT_FALSE(run_frame(upstream.value()).ok());

  // A read of an undeclared variable, as the load's last check words it.
  std::vector<NodeEntry> entries(1);
  // A bare entry with one wire is enough, because the check looks only at which variables the
  // wires read and which are declared.
  entries[0].id = "p";
  entries[0].wires.push_back(Wire::one(parse_reference("var.speed").value()));
  EXPECT_EQ(check_variable_references(entries, {}).error().text(),
            "node 'p' reads `var.speed`, and this pipeline declares none. A variable is declared "
            "with a `[[variable]]` block -- a name, a type, and the value it starts at.");
  // With variables declared, the message lists their names in place of "none", so a typing mistake
  // is easy to spot.
  EXPECT_EQ(check_variable_references(entries, {Variable{"count", VariableKind::Int, {}, false},
                                                Variable{"gap", VariableKind::Int, {}, false}})
                .error()
                .text(),
            "node 'p' reads `var.speed`, and it declares: count, gap. A variable is declared with "
            "a `[[variable]]` block -- a name, a type, and the value it starts at.");

  // A type the registry does not know ends even a tolerant load.
  EXPECT_EQ(failure(kHead + "[[node]]\nid = \"cam\"\ntype = \"lens\"\n", true)
                .rfind("creating node 'cam' (type 'lens')", 0),
            0u);
}

TEST_F(PipelineLoad, CheckReadyListsEveryNodeNotReady) {
  // A node that is not ready still loads: configuring it succeeds, and the reason comes out only
  // when readiness is asked for.
  auto p = load(kHead + kCam + "params = { not_ready = \"no light\" }\n" + kProbe +
                "not_ready = \"no lens\"\n");
  ASSERT_TRUE(p.ok()) << p.error().text();
  Status ready = check_ready(p.value());
  ASSERT_FALSE(ready.ok());
  // The check does not stop at the first node; the reasons are joined one to a line, in the order
  // of the nodes.
  EXPECT_EQ(ready.error().text(),
            "cam: opening the camera: no light\np: opening the camera: no lens");
}

TEST_F(PipelineLoad, OperatorValuesAndThePicture) {
  store = state_store_share(state_store_empty(true));
  // Stored values are keyed by node id and dotted parameter path. Of the three, one is within its
  // grant, one is outside it and one has no grant.
  store->adjust["cam.exposure"] = toml::Value::integer(50);
  store->adjust["cam.gain"] = toml::Value::integer(500);
  store->adjust["cam.edge.min_contrast"] = toml::Value::integer(7);
  // The operator may move exposure within 20 to 120 and gain within 0 to 10. There is no grant for
  // edge.min_contrast. The deployed exposure of 10 lies outside its own range, and that does not
  // stop the load.
  const std::string text = kHead + kCam +
                           "[node.params]\nexposure = 10\ngain = 1\nedge.min_contrast = 3\n"
                           "[node.authority.exposure]\noperator = \"adjust\"\nmin = 20\nmax = "
                           "120\nreason = \"light\"\n[node.authority.gain]\noperator = "
                           "\"adjust\"\nmin = 0\nmax = 10\nreason = \"r\"\n" +
                           kProbe;
  // Options are filled in directly because the fixture's load() has no way to pass a picture.
  PipelineLoadOptions options;
  options.context.state = store;
  options.input_picture = "shots/part.png";
  options.notes = &notes;
  auto p = pipeline_load(PipelineSource::text(text), registry, std::move(options));
  ASSERT_TRUE(p.ok()) << p.error().text();
  const toml::Value& cam = g_configured["cam"];
  // 50 lies within 20 to 120 and replaces the deployed 10. A stored gain of 500 is above 10, so
  // the deployed 1 stays.
  EXPECT_EQ(*cam.as_table().find("exposure"), toml::Value::integer(50));
  EXPECT_EQ(*cam.as_table().find("gain"), toml::Value::integer(1));
  // The picture path is split into folder and file name and handed to the two parameters flagged
  // for them, though the pipeline text sets neither.
  EXPECT_EQ(*cam.as_table().find("directory"), toml::Value::string("shots"));
  EXPECT_EQ(*cam.as_table().find("frame"), toml::Value::string("part.png"));
  // A stored value that cannot be used is a note and not an error, so the line still starts. The
  // notes come in key order, and the accepted exposure gets none.
  EXPECT_EQ(notes.str(),
            "note: cam.edge.min_contrast: this pipeline no longer grants operator authority over "
            "it, so the deployed value is running\n"
            "note: cam.gain: the stored operator value is not one this pipeline grants (500 is "
            "above the 10 this pipeline granted), so the deployed value is running\n");
  EXPECT_EQ(p.value().sources[0].authority.size(), 2u);
  EXPECT_EQ(p.value().shared, store);
}

// Variants a and c agree on p1 and differ on p2, while b differs from both on both nodes. The
// switch test needs exactly this to see which nodes are configured again. The values in params
// repeat those of the default variant `a`, as the loader demands.
const std::string kVariants =
    "format_version = 2\ndefault_variant = \"a\"\n[flow]\nstart = \"cam\"\n"
    "[[variant]]\nid = \"a\"\nset = { \"p1.threshold\" = 1.0, \"p2.threshold\" = 5.0 }\n"
    "[[variant]]\nid = \"b\"\nset = { \"p1.threshold\" = 2.0, \"p2.threshold\" = 6.0 }\n"
    "[[variant]]\nid = \"c\"\nset = { \"p1.threshold\" = 1.0, \"p2.threshold\" = 7.0 }\n"
    "[[node]]\nid = \"cam\"\ntype = \"source\"\nnext = \"p1\"\n"
    "[[node]]\nid = \"p1\"\ntype = \"probe\"\nnext = \"p2\"\n[node.params]\nvalue = "
    "\"cam.count\"\nthreshold = 1.0\n"
    "[[node]]\nid = \"p2\"\ntype = \"probe\"\n[node.params]\nvalue = \"cam.count\"\nthreshold = "
    "5.0\n";

double threshold_of(const std::string& id) {
  // A node that was not configured gives -1, which none of the variants uses. The square brackets
  // add an empty entry for such an id.
  return number(g_configured[id], "threshold", -1);
}

TEST_F(PipelineLoad, VariantsAtLoad) {
  auto p = load(kVariants, false, "b");
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p.value().active_variant, "b");
  // The active variant is held twice, as a name in the pipeline and in the cell shared with the
  // nodes; the two have to agree.
  EXPECT_EQ(*p.value().selected_variant, "b");
  EXPECT_EQ(p.value().variant_ids, (std::vector<std::string>{"a", "b", "c"}));
  // The file says 1.0 in params, so 2.0 shows that the variant was applied before the node was
  // configured.
  EXPECT_EQ(threshold_of("p1"), 2.0);
  auto* probe = dynamic_cast<TestNode*>(p.value().graph.nodes[1].node.get());
  EXPECT_EQ(probe->cell_, p.value().selected_variant);  // one cell shared with every node
  EXPECT_EQ(p.value().variants->variants[1].line, 8u);

  struct Case {
    std::string text;
    std::string want;
  };
  // Replaces the first match only, which is why each edit below searches for a text with its value
  // in it. A text that is not found makes std::string::replace throw, so an outdated case cannot
  // pass unnoticed.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  // The checks run in order, so a case has to satisfy the earlier ones to reach its own. Renaming
  // a key in one variant leaves a gap and stops there; to reach the unknown node or unknown
  // parameter check, the key is renamed in all three variants. Numbers are compared with their
  // type: 1 in params and 1.0 in the variant do not agree.
  const Case cases[] = {
      {replace(kVariants, "\"p2.threshold\" = 6.0", "\"p3.threshold\" = 6.0"),
       "in this pipeline's variants: variant 'a' does not say what `p3.threshold` is for this "
       "product, and another variant does. Every variant sets the same keys -- the set of keys "
       "*is* the declaration of what varies, so a gap in one is a run that would silently use "
       "another product's value."},
      {replace(replace(replace(kVariants, "\"p2.threshold\" = 5.0", "\"p9.threshold\" = 5.0"),
                       "\"p2.threshold\" = 6.0", "\"p9.threshold\" = 6.0"),
               "\"p2.threshold\" = 7.0", "\"p9.threshold\" = 7.0"),
       "in this pipeline's variants: variant 'a' sets `p9.threshold`, and this pipeline has no "
       "node 'p9'. It has: cam, p1, p2."},
      {replace(replace(replace(kVariants, "\"p2.threshold\" = 5.0", "\"p2.gain\" = 5.0"),
                       "\"p2.threshold\" = 6.0", "\"p2.gain\" = 6.0"),
               "\"p2.threshold\" = 7.0", "\"p2.gain\" = 7.0"),
       "in this pipeline's variants: variant 'a' sets `p2.gain`, and node type 'probe' has no "
       "parameter 'gain'. Run `velmor describe probe` for the list."},
      {replace(kVariants, "\"cam.count\"\nthreshold = 1.0", "\"cam.count\"\nthreshold = 1"),
       "in this pipeline's variants: `p1.threshold` is 1 in `[node.params]` and 1.0 in the "
       "default variant 'a'. The two have to agree: `params` is what every reader that knows "
       "nothing about variants sees -- `velmor describe`, the diff, the canvas -- so a pipeline "
       "with two answers to \"what does this do by default\" has one of them wrong. `velmor fmt` "
       "rewrites `params` from the default variant."},
      {replace(kVariants, "\"p1.threshold\" = 2.0", "\"p1.single\" = true, \"p1.threshold\" = 2.0"),
       "in this pipeline's variants: variant 'a' does not say what `p1.single` is for this "
       "product, and another variant does. Every variant sets the same keys -- the set of keys "
       "*is* the declaration of what varies, so a gap in one is a run that would silently use "
       "another product's value."},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.text), c.want);

  // The two messages differ on purpose: one lists the variants to choose from, the other says
  // there are none.
  EXPECT_EQ(load(kVariants, false, "z").error().text(),
            "no variant 'z' in this pipeline. It declares: a, b, c.");
  EXPECT_EQ(load(kHead + kCam + kProbe, false, "a").error().text(),
            "a variant was asked for and this pipeline declares none. Add `[[variant]]` blocks "
            "and a `default_variant`, or drop the flag.");
}

TEST_F(PipelineLoad, VariantMayNotChangePorts) {
  // `extra` adds an output port to the source, so the two variants would give the same node
  // different ports.
  const std::string text =
      "format_version = 2\ndefault_variant = \"a\"\n[flow]\nstart = \"cam\"\n"
      "[[variant]]\nid = \"a\"\nset = { \"cam.extra\" = false }\n"
      "[[variant]]\nid = \"b\"\nset = { \"cam.extra\" = true }\n"
      "[[node]]\nid = \"cam\"\ntype = \"source\"\nparams = { extra = false }\n";
  // The refusal comes at load and not at the first switch, so an unsuitable variant is found
  // before the line runs.
  EXPECT_EQ(failure(text),
            "in this pipeline's variants: variant 'b' changes node 'cam's port surface, and a "
            "switch happens on a running line. Under 'a' it has [\"count\", \"image\"]; under 'b' "
            "it has [\"count\", \"image\", \"extra\"]. The ports follow from the parameters, so a "
            "parameter that changes them would have to rewire the flow mid-inspection, which is "
            "why this is refused rather than warned about. Whatever differs between these "
            "products is either a different pipeline, or a branch the variant decides.");
  std::string calibration = text;
  // Both variants are changed to set the same key, otherwise the check for gaps between variants
  // would refuse the text first.
  for (std::string from : {"\"cam.extra\" = false", "\"cam.extra\" = true"}) {
    calibration.replace(calibration.find(from), from.size(), "\"cam.calib\" = \"x\"");
  }
  EXPECT_EQ(
      failure(calibration)
          .rfind(
              "in this pipeline's variants: variant 'a' sets `cam.calib`, which is this source's "
              "calibration.",
              0),
      0u);
}

TEST_F(PipelineLoad, VariantSwitch) {
  auto loaded = load(kVariants);
  ASSERT_TRUE(loaded.ok()) << loaded.error().text();
  Pipeline& p = loaded.value();
  // Without a requested variant the load picked the default `a`, so asking for it again has
  // nothing to do.
  EXPECT_EQ(pipeline_for_variant(p, "a").value(), VariantSwitch::unchanged);

  // Only nodes whose settings differ are configured again.
  g_configure_count.clear();
  ASSERT_EQ(pipeline_for_variant(p, "c").value(), VariantSwitch::switched);
  // Uses count and not square brackets, which would create the entry. From a to c p1 stays at 1.0
  // and is left alone, while p2 goes from 5.0 to 7.0.
  EXPECT_EQ(g_configure_count.count("p1"), 0u);
  EXPECT_EQ(g_configure_count["p2"], 1);
  EXPECT_EQ(threshold_of("p2"), 7.0);
  EXPECT_EQ(*p.selected_variant, "c");

  // A switch whose second node fails puts the first one back and keeps the variant.
  g_fail_once.insert("p2");
  // p1 is configured first and takes 2.0, then p2 fails. Since p2's failure was a one-time one,
  // both nodes can be put back to their settings under c.
  auto failed = pipeline_for_variant(p, "b");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(),
            "configuring node 'p2' for variant 'b': the sensor is not there");
  // p1 did take the new value for a moment; 1.0 here means it was configured a second time with
  // its old settings.
  EXPECT_EQ(threshold_of("p1"), 1.0);
  EXPECT_EQ(threshold_of("p2"), 7.0);
  EXPECT_EQ(p.active_variant, "c");
  EXPECT_EQ(*p.selected_variant, "c");
  // The settings stored in the graph are put back too. Left at 2.0, they would make the next
  // switch compare against a value the node does not have.
  EXPECT_EQ(*p.graph.nodes[1].params.as_table().find("threshold"), toml::Value::floating(1.0));
  EXPECT_FALSE(p.unusable);
  EXPECT_TRUE(run_frame(p).ok());

  // When a node cannot even be put back, the pipeline refuses to run until it is loaded again.
  g_fail_always.insert("p2");
  // Now p2 refuses its new settings and its old ones as well, so the pipeline cannot return to a
  // known state.
  ASSERT_FALSE(pipeline_for_variant(p, "b").ok());
  ASSERT_TRUE(p.unusable);
  EXPECT_EQ(*p.unusable,
            "a switch from variant 'c' to 'b' failed and node 'p2' could not be put back, so this "
            "pipeline no longer runs the variant it says it does. Load it again before running "
            "it.");
  EXPECT_EQ(run_frame(p).error().text(), *p.unusable);
  // Another switch is no way out either, even to a variant that loaded before: the pipeline has to
  // be loaded again.
  EXPECT_FALSE(pipeline_for_variant(p, "a").ok());

  auto plain = load(kHead + kCam + kProbe);
  EXPECT_EQ(pipeline_for_variant(plain.value(), "a").error().text(),
            "variant 'a' was asked for and this pipeline declares none. Add `[[variant]]` blocks "
            "and a `default_variant`.");
}

TEST_F(PipelineLoad, DecisionSettingsAreTyped) {
  // `cam.count` is a bare measurement, given to a parameter whose manifest says it must yield
  // bool.
  const std::string text =
      kHead +
      "[[node]]\nid = \"cam\"\ntype = \"source\"\nnext = \"c\"\n[[node]]\nid = \"c\"\ntype = "
      "\"cond\"\nparams = { expression = \"cam.count\" }\n";
  PipelineLoadOptions options;
  // Takes the place of the expression typer. It knows one expression, and for others gives an
  // empty result, meaning that the type is not known.
  options.typer = [](const FlowGraph&, std::size_t,
                     const std::string& e) -> Result<std::optional<ValueType>> {
    if (e == "cam.count") return std::optional<ValueType>(ValueType::of(ValueTypeKind::Int));
    return std::optional<ValueType>();
  };
  auto p = pipeline_load(PipelineSource::text(text), registry, std::move(options));
  // The mismatch is found at load, from the type alone; no frame is run.
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().text(),
            "node 'c' -- `expression` is `cam.count`, which comes out as int, and this parameter "
            "has to decide bool. A measurement on its own is not a decision: compare it, as in "
            "`cam.count > 0`.");
}

}  // namespace
}  // namespace velmor
