// `velmor node case rm`, run as the program: a truth case goes, and its picture with the last
// case in `truth` that uses it; a picture elsewhere always stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

class NodeCaseRm : public ::testing::Test {
 protected:
  NodeCaseRm() {
    folder_.write_pipeline("");
    folder_.write("nodes/gauge/node.toml", "");
  }

  // A case of the node naming the picture (relative to `truth`).
  void write_case(const std::string& name, const std::string& picture) const {
    folder_.write("nodes/gauge/truth/" + name + ".toml",
                  "picture = \"" + picture + "\"\n[expect]\ncount = 1\n");
  }

  test::ProgramOutput case_rm(const std::string& name, bool json = false) const {
    Words words = {"node", "case", "rm", "nodes/gauge", name};
    if (json) words.insert(words.begin() + 1, "--json");
    return test::run_program_in(folder_.path().string(), words);
  }

  bool exists(const std::string& relative) const { return fs::exists(folder_ / relative); }

  test::TempFolder folder_{"node-case-rm"};
};

TEST_F(NodeCaseRm, APictureGoesWithTheLastCaseThatUsesIt) {
  folder_.write("nodes/gauge/truth/spot.png", "png");
  for (const char* name : {"bright", "dark", "dim"}) write_case(name, "spot.png");

  const test::ProgramOutput first = case_rm("dark");
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out,
            "removed the case dark; its picture stays, because bright and dim still uses it\n");
  EXPECT_FALSE(exists("nodes/gauge/truth/dark.toml"));

  const test::ProgramOutput second = case_rm("dim", true);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "{\"picture\":null,\"removed\":\"dim\",\"shared_with\":[\"bright\"]}\n");
  EXPECT_TRUE(exists("nodes/gauge/truth/spot.png"));

  const test::ProgramOutput last = case_rm("bright");
  EXPECT_EQ(last.exit_code, 0) << last.err;
  EXPECT_EQ(last.out, "removed the case bright and its picture spot.png\n");
  EXPECT_FALSE(exists("nodes/gauge/truth/spot.png"));
  EXPECT_FALSE(exists("nodes/gauge/truth/bright.toml"));

  write_case("again", "ring.png");
  folder_.write("nodes/gauge/truth/ring.png", "png");
  EXPECT_EQ(case_rm("again", true).out,
            "{\"picture\":\"ring.png\",\"removed\":\"again\",\"shared_with\":[]}\n");
}

TEST_F(NodeCaseRm, APictureOutsideTruthOrNoneStays) {
  folder_.write("pictures/part.png", "png");
  write_case("outside", "../../../pictures/part.png");
  write_case("missing", "gone.png");
  folder_.write("nodes/gauge/truth/bare.toml", "[expect]\ncount = 1\n");

  const test::ProgramOutput outside = case_rm("outside");
  EXPECT_EQ(outside.exit_code, 0) << outside.err;
  EXPECT_EQ(outside.out, "removed the case outside\n");
  EXPECT_TRUE(exists("pictures/part.png"));

  EXPECT_EQ(case_rm("missing", true).out,
            "{\"picture\":null,\"removed\":\"missing\",\"shared_with\":[]}\n");
  EXPECT_EQ(case_rm("bare").out, "removed the case bare\n");
}

TEST_F(NodeCaseRm, ACaseTheNodeDoesNotHaveIsAUsageError) {
  const test::ProgramOutput none = case_rm("dark");
  EXPECT_EQ(none.exit_code, 64);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "error: this node has no case called `dark`: it has no cases\n");

  write_case("b", "b.png");
  write_case("a", "a.png");
  const test::ProgramOutput other = case_rm("A", true);
  EXPECT_EQ(other.exit_code, 64);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err, "error: this node has no case called `A`. Its cases are: a, b\n");
  EXPECT_TRUE(exists("nodes/gauge/truth/a.toml"));

  const test::ProgramOutput not_a_node =
      test::run_program_in(folder_.path().string(), {"node", "case", "rm", "nodes", "a"});
  EXPECT_EQ(not_a_node.exit_code, 64);
}

}  // namespace
}  // namespace velmor::cli
