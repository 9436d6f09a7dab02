// `velmor node rm`, run as the program: a node folder goes unless the chart still uses its type,
// and the refusal names every file and node that does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/node/moves_fixture.hpp"

namespace velmor::cli {
namespace {

using namespace moves;

class NodeRm : public ::testing::Test {
 protected:
  NodeRm() { folder_.write("seat/nodes/hole_gauge/node.toml", node_manifest("acme/hole_gauge")); }

  test::ProgramOutput rm(bool json = false) const {
    Words words = {"node", "rm", "seat", "seat/nodes/hole_gauge"};
    if (json) words.insert(words.begin() + 1, "--json");
    return run_in(folder_, words);
  }

  bool node_there() const { return fs::exists(folder_ / "seat/nodes/hole_gauge/node.toml"); }

  static std::string still_used(const std::string& users) {
    return "acme/hole_gauge is used on the chart: " + users +
           ". Remove those nodes first (Delete on the Design page, or `velmor rm`), then delete "
           "the node.\n";
  }

  test::TempFolder folder_{"node-rm"};
};

TEST_F(NodeRm, AUseInTheDraftAloneRefuses) {
  folder_.write_pipeline(node_block("blob", "blob_analysis"), "seat");
  folder_.write("seat/.pipeline.draft.toml", node_block("gauge", "acme/hole_gauge"));
  const test::ProgramOutput r = rm();
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, still_used(".pipeline.draft.toml (gauge)"));
  EXPECT_TRUE(node_there());
}

TEST_F(NodeRm, TheRefusalListsEachFileWithItsNodesAndJsonGoesToStandardOutput) {
  folder_.write_pipeline(node_block("a", "acme/hole_gauge") + node_block("b", "acme/hole_gauge"),
                         "seat");
  folder_.write("seat/second.toml", node_block("c", "acme/hole_gauge"));
  const test::ProgramOutput r = rm(true);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(
      r.out,
      "{\"id\":\"acme/hole_gauge\",\"removed\":false,\"used_by\":[{\"file\":\"pipeline.toml\","
      "\"nodes\":[\"a\",\"b\"]},{\"file\":\"second.toml\",\"nodes\":[\"c\"]}]}\n");
  EXPECT_EQ(r.err, still_used("pipeline.toml (a, b); second.toml (c)"));
  EXPECT_TRUE(node_there());
}

TEST_F(NodeRm, ANodeWithoutAnIdOnTheChartDoesNotBlock) {
  folder_.write_pipeline("[[node]]\ntype = \"acme/hole_gauge\"\n", "seat");
  folder_.write("seat/nodes/hole_gauge/src/lib.rs", "// code\n");
  const test::ProgramOutput r = rm();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "removed nodes/hole_gauge\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/hole_gauge"));
}

TEST_F(NodeRm, ANodeWhoseManifestDoesNotReadGoesWithoutAnId) {
  // The chart names the type, but a folder that declares none cannot be what it means.
  folder_.write_pipeline(node_block("gauge", "acme/hole_gauge"), "seat");
  folder_.write("seat/nodes/hole_gauge/node.toml", "[type\n");
  const test::ProgramOutput r = rm(true);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"folder\":\"nodes/hole_gauge\",\"id\":null,\"removed\":true}\n");
  EXPECT_FALSE(fs::exists(folder_ / "seat/nodes/hole_gauge"));
}

}  // namespace
}  // namespace velmor::cli
