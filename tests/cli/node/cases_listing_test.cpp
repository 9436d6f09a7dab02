// `velmor node cases`, run as the program: a node's truth cases as lines and as JSON objects,
// their pictures absolute or relative to the inspection, and a case file that does not read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/run_program.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

class NodeCases : public ::testing::Test {
 protected:
  NodeCases() {
    folder_.write_pipeline("");
    folder_.write("nodes/gauge/node.toml", "");
  }

  test::ProgramOutput cases(std::vector<std::string> further) const {
    std::vector<std::string> words{"node", "cases", "nodes/gauge"};
    words.insert(words.end(), further.begin(), further.end());
    return test::run_program_in(folder_.path().string(), words);
  }

  void write_two_cases() const {
    folder_.write("nodes/gauge/truth/a.png", "picture");
    folder_.write("nodes/gauge/truth/a.toml",
                  "picture = \"a.png\"\nnote = \"bright light\"\n\n[settings]\nthreshold = 3\n"
                  "region = { kind = \"circle\", r = 2 }\n\n[expect]\ncount = 2\n");
    folder_.write("nodes/gauge/truth/b.toml",
                  "picture = \"../../../shared/b.png\"\n\n[expect]\nfound = \"absent\"\n"
                  "count = 0\n");
    folder_.write("shared/b.png", "picture");
    folder_.write("nodes/gauge/truth/readme.txt", "not a case\n");
  }

  test::TempFolder folder_{"node-cases"};
};

TEST_F(NodeCases, ANodeWithoutTruthCasesListsNothing) {
  const test::ProgramOutput text = cases({});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "");
  const test::ProgramOutput json = cases({"--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out, "[]\n");
}

TEST_F(NodeCases, EachCaseIsItsNameAndNote) {
  write_two_cases();
  const test::ProgramOutput text = cases({});
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "a\tbright light\nb\t\n");
}

TEST_F(NodeCases, TheJsonFormWritesPicturesAbsoluteOrInsideThePipelinesFolder) {
  write_two_cases();
  const std::string root = fs::canonical(folder_.path()).string();
  const nlohmann::json a_settings = "region = { kind = \"circle\", r = 2 }\nthreshold = 3\n";

  const test::ProgramOutput absolute = cases({"--json"});
  EXPECT_EQ(absolute.exit_code, 0) << absolute.err;
  EXPECT_EQ(nlohmann::json::parse(absolute.out),
            nlohmann::json::array({
                {{"finds_nothing", false},
                 {"name", "a"},
                 {"note", "bright light"},
                 {"picture", root + "/nodes/gauge/truth/a.png"},
                 {"settings", a_settings}},
                {{"finds_nothing", true},
                 {"name", "b"},
                 {"note", nullptr},
                 {"picture", root + "/shared/b.png"},
                 {"settings", ""}},
            }));

  const test::ProgramOutput relative = cases({"--relative-to", ".", "--json"});
  EXPECT_EQ(relative.exit_code, 0) << relative.err;
  const nlohmann::json listed = nlohmann::json::parse(relative.out);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["picture"], "nodes/gauge/truth/a.png");
  EXPECT_EQ(listed[1]["picture"], "shared/b.png");

  // Outside the pipeline's folder a picture stays absolute.
  folder_.write_pipeline("", "nodes/gauge");
  const test::ProgramOutput inside = cases({"--relative-to", "nodes/gauge", "--json"});
  EXPECT_EQ(inside.exit_code, 0) << inside.err;
  const nlohmann::json from_node = nlohmann::json::parse(inside.out);
  ASSERT_EQ(from_node.size(), 2u);
  EXPECT_EQ(from_node[0]["picture"], "truth/a.png");
  EXPECT_EQ(from_node[1]["picture"], root + "/shared/b.png");
}

TEST_F(NodeCases, ACaseThatDoesNotReadEndsTheListing) {
  write_two_cases();
  folder_.write("nodes/gauge/truth/c.toml", "picture = \"c.png\"\n");
  const test::ProgramOutput r = cases({"--json"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("nodes/gauge/truth/c.toml expects nothing"), std::string::npos) << r.err;
}

TEST_F(NodeCases, AFolderThatIsNoNodeOrAPipelineThatIsNotThereIsRefused) {
  const test::ProgramOutput not_node =
      test::run_program_in(folder_.path().string(), {"node", "cases", "nodes"});
  EXPECT_EQ(not_node.exit_code, 64);
  EXPECT_EQ(not_node.out, "");
  const test::ProgramOutput no_pipeline = cases({"--relative-to", "nothing.toml"});
  EXPECT_NE(no_pipeline.exit_code, 0);
  EXPECT_EQ(no_pipeline.out, "");
  EXPECT_NE(no_pipeline.err.find("nothing.toml is not a pipeline"), std::string::npos)
      << no_pipeline.err;
}

}  // namespace
}  // namespace velmor::cli
