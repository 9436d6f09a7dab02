// `velmor node rename`, run as the program: the new id in the manifest, the Cargo package, the
// chart and the folder's name, comments kept, and nothing written when a check refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "cli/node/moves_fixture.hpp"

namespace velmor::cli {
namespace {

using namespace moves;

constexpr std::string_view kCargo =
    "[package]\n# the crate is the folder's name\nname = \"hole_gauge\"  # keep\nversion = "
    "\"0.1.0\"\n";

class NodeRename : public ::testing::Test {
 protected:
  NodeRename() {
    folder_.write("seat/nodes/hole_gauge/node.toml",
                  node_manifest("acme/hole_gauge", "0.1.0", "  # the type"));
    folder_.write("seat/nodes/hole_gauge/Cargo.toml", kCargo);
  }

  test::ProgramOutput rename(const std::string& to, bool json = false,
                             const std::string& node = "seat/nodes/hole_gauge") const {
    Words words = {"node", "rename", "seat", node, to};
    if (json) words.push_back("--json");
    return run_in(folder_, words);
  }

  static std::string build_again(const std::string& folder) {
    return "node.toml changed with its id, so it needs building again: `velmor node build " +
           folder + "`\n";
  }

  test::TempFolder folder_{"node-rename"};
};

TEST_F(NodeRename, ANewNameMovesTheFolderAndRetypesTheChartDraftsIncluded) {
  const std::string pipeline = "# the line\n" + node_block("a", "acme/hole_gauge") +
                               "[[node]]\nid = \"b\"\ntype = \"acme/hole_gauge\"  # second\n" +
                               node_block("blob", "blob_analysis");
  folder_.write_pipeline(pipeline, "seat");
  folder_.write("seat/.pipeline.draft.toml", node_block("a", "acme/hole_gauge"));

  const test::ProgramOutput r = rename("acme/bore_gauge");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "renamed acme/hole_gauge → acme/bore_gauge · 3 references in 2 files\n");
  EXPECT_EQ(r.err, build_again("nodes/bore_gauge"));
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/hole_gauge"));

  EXPECT_EQ(folder_.read("seat/nodes/bore_gauge/node.toml"),
            node_manifest("acme/bore_gauge", "0.1.0", "  # the type"));
  EXPECT_EQ(folder_.read("seat/nodes/bore_gauge/Cargo.toml"),
            "[package]\n# the crate is the folder's name\nname = \"bore_gauge\"  # keep\nversion = "
            "\"0.1.0\"\n");
  std::string retyped = pipeline;
  for (std::size_t at; (at = retyped.find("acme/hole_gauge")) != std::string::npos;)
    retyped.replace(at, 15, "acme/bore_gauge");
  EXPECT_EQ(folder_.read("seat/pipeline.toml"), retyped);
  EXPECT_EQ(folder_.read("seat/.pipeline.draft.toml"), node_block("a", "acme/bore_gauge"));

  const test::ProgramOutput back = rename("acme/hole_gauge", true, "seat/nodes/bore_gauge");
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.out,
            "{\"files\":[{\"file\":\".pipeline.draft.toml\",\"nodes\":[\"a\"]},{\"file\":"
            "\"pipeline.toml\",\"nodes\":[\"a\",\"b\"]}],\"folder\":\"seat/nodes/hole_gauge\","
            "\"from\":\"acme/bore_gauge\",\"to\":\"acme/hole_gauge\"}\n");
  EXPECT_EQ(folder_.read("seat/nodes/hole_gauge/Cargo.toml"), kCargo);
}

TEST_F(NodeRename, AnotherPublisherLeavesTheFolderAndCargoAlone) {
  folder_.write_pipeline(node_block("a", "acme/hole_gauge"), "seat");
  // Not even read: a Cargo.toml that is no TOML does not stand in the way.
  folder_.write("seat/nodes/hole_gauge/Cargo.toml", "[package\n");
  const test::ProgramOutput r = rename("other/hole_gauge", true);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"files\":[{\"file\":\"pipeline.toml\",\"nodes\":[\"a\"]}],\"folder\":\"seat/nodes/"
            "hole_gauge\",\"from\":\"acme/hole_gauge\",\"to\":\"other/hole_gauge\"}\n");
  EXPECT_EQ(folder_.read("seat/nodes/hole_gauge/Cargo.toml"), "[package\n");
  EXPECT_EQ(folder_.read("seat/nodes/hole_gauge/node.toml"),
            node_manifest("other/hole_gauge", "0.1.0", "  # the type"));
}

TEST_F(NodeRename, NoUseOnTheChartCountsZeroOfEachAndAnotherCratesNameStays) {
  folder_.write_pipeline(node_block("blob", "blob_analysis"), "seat");
  const std::string cargo = "[package]\nname = \"gauge_crate\"\n";
  folder_.write("seat/nodes/hole_gauge/Cargo.toml", cargo);
  const test::ProgramOutput r = rename("acme/bore_gauge");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "renamed acme/hole_gauge → acme/bore_gauge · 0 references in 0 files\n");
  EXPECT_EQ(folder_.read("seat/nodes/bore_gauge/Cargo.toml"), cargo);

  fs::remove(folder_ / "seat/nodes/bore_gauge/Cargo.toml");
  folder_.write("seat/other.toml", node_block("x", "acme/bore_gauge"));
  const test::ProgramOutput one = rename("acme/ring_gauge", false, "seat/nodes/bore_gauge");
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(one.out, "renamed acme/bore_gauge → acme/ring_gauge · 1 reference in 1 file\n");
  EXPECT_TRUE(fs::exists(folder_ / "seat/nodes/ring_gauge/node.toml"));
}

TEST_F(NodeRename, ANodeFolderFromElsewhereMovesIntoTheInspection) {
  folder_.write_pipeline(node_block("a", "acme/hole_gauge"), "seat");
  folder_.write("desk/hole_gauge/node.toml", node_manifest("acme/hole_gauge"));
  fs::remove_all(folder_ / "seat/nodes");
  const test::ProgramOutput r = rename("acme/bore_gauge", true, "desk/hole_gauge");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"folder\":\"seat/nodes/bore_gauge\""), std::string::npos) << r.out;
  EXPECT_EQ(r.err, build_again("nodes/bore_gauge"));
  EXPECT_FALSE(fs::exists(folder_ / "desk/hole_gauge"));
  EXPECT_EQ(folder_.read("seat/nodes/bore_gauge/node.toml"), node_manifest("acme/bore_gauge"));
}

TEST_F(NodeRename, RefusalsComeBeforeAnyWrite) {
  folder_.write_pipeline(node_block("a", "acme/hole_gauge"), "seat");
  struct Case {
    std::string to;
    std::string message;
    std::string other;  // "folder:id" of a node folder the case makes first
  };
  const std::vector<Case> cases = {
      {"acme/hole_gauge", "nodes/hole_gauge is already acme/hole_gauge; nothing to rename", ""},
      {"acme/bore_gauge",
       "nodes/older is already acme/bore_gauge. Two nodes of one id would be one type to the "
       "chart; pick another name, or delete that one first.",
       "older:acme/bore_gauge"},
      {"other/hole_gauge",
       "nodes/older is already other/hole_gauge. Two nodes of one id would be one type to the "
       "chart; pick another name, or delete that one first.",
       "older:other/hole_gauge"},
      {"acme/bore_gauge",
       "nodes/bore_gauge already exists, and the renamed node's folder would be that one. Pick "
       "another name, or delete it first.",
       "bore_gauge:"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_ / "seat/nodes/older");
    fs::remove_all(folder_ / "seat/nodes/bore_gauge");
    if (!c.other.empty()) {
      const std::size_t colon = c.other.find(':');
      const std::string id = c.other.substr(colon + 1);
      folder_.write("seat/nodes/" + c.other.substr(0, colon) + "/node.toml",
                    id.empty() ? "not a manifest" : node_manifest(id));
    }
    const std::map<std::string, std::string> before = files_below(folder_.path());
    const test::ProgramOutput r = rename(c.to);
    EXPECT_EQ(r.exit_code, 3) << c.message << "\n" << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.message + "\n");
    EXPECT_EQ(files_below(folder_.path()), before) << c.message;
  }

  const test::ProgramOutput bad = rename("Acme/Bore");
  EXPECT_EQ(bad.exit_code, 3);
  EXPECT_TRUE(bad.err.starts_with("error: a node of your own is named `<publisher>/<name>`"))
      << bad.err;
}

}  // namespace
}  // namespace velmor::cli
