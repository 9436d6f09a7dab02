// `velmor node ls`, run as the program: the node folders of an inspection with the state of their
// builds (modules assembled by wat2wasm, stamped with the source they were built from), the
// chart's types whose folder is missing, and manifests that do not load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "node_host/source_fingerprint.hpp"
#include "node_host/wasm_sections.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

std::string listed_manifest(const std::string& id) {
  return "manifest_version = 1\n[type]\nid = \"" + id +
         "\"\nname = \"Hole gauge\"\nplugin = \"acme\"\nversion = \"0.2.0\"\n"
         "category = \"Measurements\"\nsummary = \"Measures a hole.\"\n";
}

std::string chart_using(const std::string& type) {
  return "[[node]]\nid = \"gauge\"\ntype = \"" + type + "\"\n\n[[node]]\nid = \"blobs\"\n" +
         "type = \"blob_analysis\"\n";
}

class NodeList : public ::testing::Test {
 protected:
  NodeList() { folder_.write_pipeline(""); }

  test::ProgramOutput ls(bool json) const {
    std::vector<std::string> words{"node", "ls", "."};
    if (json) words.emplace_back("--json");
    return test::run_program_in(folder_.path().string(), words);
  }

  // The text form's lines, the command ending with 0.
  void expect_lines(const std::string& lines) const {
    const test::ProgramOutput text = ls(false);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, lines);
  }

  nlohmann::json entries() const {
    const test::ProgramOutput r = ls(true);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    return r.out.empty() ? nlohmann::json() : nlohmann::json::parse(r.out);
  }

  // A module of one exported function, assembled by wat2wasm.
  std::string assembled() const {
    const fs::path source = folder_.write(".wat/module.wat", "(module (func (export \"f\")))\n");
    const fs::path binary = folder_ / ".wat/module.wasm";
    const std::string command = std::string("'") + VELMOR_WAT2WASM + "' '" + source.string() +
                                "' -o '" + binary.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = folder_.read(binary);
    fs::remove_all(folder_ / ".wat");
    return bytes;
  }

  // A node folder with source, its node.wasm built from that source.
  std::string write_built_node(const std::string& name) const {
    folder_.write("nodes/" + name + "/node.toml", listed_manifest("acme/" + name));
    folder_.write("nodes/" + name + "/src/lib.rs", "// the node\n");
    Result<std::optional<std::string>> fingerprint =
        node_host::source_fingerprint(folder_ / ("nodes/" + name));
    EXPECT_TRUE(fingerprint.ok() && fingerprint->has_value());
    Result<std::string> stamped =
        node_host::with_wasm_custom_section(assembled(), "velmor-source", **fingerprint);
    EXPECT_TRUE(stamped.ok()) << stamped.error().text();
    folder_.write("nodes/" + name + "/node.wasm", *stamped);
    return *stamped;
  }

  test::TempFolder folder_{"node-ls"};
};

TEST_F(NodeList, AnInspectionWithoutNodesListsNothing) {
  folder_.write_pipeline(chart_using("threshold"));
  const test::ProgramOutput json = ls(true);
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "[]\n");
  const test::ProgramOutput text = ls(false);
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, "");
}

TEST_F(NodeList, EachFolderShowsTheStateOfItsBuild) {
  const std::string fresh = write_built_node("fresh");
  write_built_node("stale");
  folder_.write("nodes/stale/src/lib.rs", "// saved again after the build\n");
  // A build carrying no record of its source, beside source.
  folder_.write("nodes/unstamped/node.toml", listed_manifest("acme/unstamped"));
  folder_.write("nodes/unstamped/src/lib.rs", "// the node\n");
  folder_.write("nodes/unstamped/node.wasm", assembled());
  // A build without source beside it is the build.
  folder_.write("nodes/shipped/node.toml", listed_manifest("acme/shipped"));
  folder_.write("nodes/shipped/node.wasm", assembled());
  folder_.write("nodes/unbuilt/node.toml", listed_manifest("acme/unbuilt"));
  folder_.write("nodes/unbuilt/src/lib.rs", "// the node\n");
  // The working folders and a folder without a manifest are no nodes.
  for (const char* working : {".sdk", ".bench", ".target"}) {
    folder_.write(std::string("nodes/") + working + "/node.toml", listed_manifest("acme/working"));
  }
  folder_.write("nodes/notes/README.md", "not a node\n");

  expect_lines(
      "acme/fresh\tbuilt\tnodes/fresh\n"
      "acme/shipped\tbuilt\tnodes/shipped\n"
      "acme/stale\tchanged since built\tnodes/stale\n"
      "acme/unbuilt\tnot built\tnodes/unbuilt\n"
      "acme/unstamped\tchanged since built\tnodes/unstamped\n");

  const nlohmann::json listed = entries();
  ASSERT_EQ(listed.size(), 5u);
  Result<std::string> hash = node_host::build_hash(fresh);
  ASSERT_TRUE(hash.ok());
  EXPECT_EQ(listed[0], nlohmann::json({{"build_hash", *hash},
                                       {"folder", "./nodes/fresh"},
                                       {"id", "acme/fresh"},
                                       {"name", "Hole gauge"},
                                       {"problem", nullptr},
                                       {"shown", "nodes/fresh"},
                                       {"state", "built"},
                                       {"used_by", nlohmann::json::array()},
                                       {"version", "0.2.0"}}));
  EXPECT_EQ(listed[3]["build_hash"], nullptr);
  EXPECT_EQ(listed[3]["state"], "not built");
}

TEST_F(NodeList, TheChartsUsesAndItsTypesWithoutAFolder) {
  write_built_node("fresh");
  folder_.write_pipeline(chart_using("acme/fresh"));
  // The editor's unsaved draft uses a node whose folder is not there yet.
  folder_.write(".pipeline.draft.toml", chart_using("acme/hole_gauge"));

  expect_lines(
      "acme/fresh\tbuilt\tnodes/fresh\n"
      "acme/hole_gauge\tmissing\tnodes/hole_gauge\n");

  const nlohmann::json listed = entries();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["used_by"],
            nlohmann::json::parse(R"([{"file":"pipeline.toml","nodes":["gauge"]}])"));
  EXPECT_EQ(
      listed[1],
      nlohmann::json({{"build_hash", nullptr},
                      {"folder", nullptr},
                      {"id", "acme/hole_gauge"},
                      {"name", nullptr},
                      {"problem", "the chart uses this node, and its folder is not here"},
                      {"shown", "nodes/hole_gauge"},
                      {"state", "missing"},
                      {"used_by", nlohmann::json::parse(
                                      R"([{"file":".pipeline.draft.toml","nodes":["gauge"]}])")},
                      {"version", nullptr}}));
}

TEST_F(NodeList, AManifestThatDoesNotLoadShowsItsProblemAndLeavesItsUsesMissing) {
  folder_.write("nodes/broken/node.toml", "manifest_version = 1\n[type]\n");
  folder_.write_pipeline(chart_using("acme/broken"));

  expect_lines(
      "?\tnot built\tnodes/broken\n"
      "acme/broken\tmissing\tnodes/broken\n");

  const nlohmann::json listed = entries();
  ASSERT_EQ(listed.size(), 2u);
  for (const char* key : {"id", "name", "version"}) EXPECT_EQ(listed[0][key], nullptr) << key;
  ASSERT_TRUE(listed[0]["problem"].is_string());
  const std::string problem = listed[0]["problem"];
  EXPECT_FALSE(problem.empty());
  EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  EXPECT_EQ(listed[0]["used_by"], nlohmann::json::array());
}

TEST_F(NodeList, APipelineThatIsNotThereIsRefused) {
  const test::ProgramOutput r =
      test::run_program_in(folder_.path().string(), {"node", "ls", "nothing.toml"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("nothing.toml is not a pipeline: there is no such file"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace velmor::cli
