// `pipelines` run as the editor's open dialog runs it: every inspection under a generated folder
// tree, unchecked and checked, in text and JSON.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOneNode = R"(format_version = 2

[flow]
start = "fix"

[[node]]
id = "fix"
type = "fixture_source"
params = { x = 1.0 }
)";

constexpr const char* kTwoVariants = R"(# A line that makes two sizes of part.

format_version = 2
default_variant = "small"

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

[[node]]
id = "fix2"
type = "fixture_source"
params = { x = 2.0 }
)";

// Parses as TOML, names a type no registry has: the load fails, the count does not.
constexpr const char* kUnknownType = R"(format_version = 2

[flow]
start = "x"

[[node]]
id = "x"
type = "no_such_type"
)";

class PipelinesCommand : public ProgramFolderTest {
 protected:
  // The tree of the edge cases: the folder itself, `a`, `b/c`, a second pipeline file, a TOML file
  // that is no pipeline, every folder that is passed over, and one inspection that does not load.
  void write_tree() {
    folder_.write_pipeline(kOneNode);
    folder_.write("extra.toml", std::string("# another line\n\n") + kOneNode);
    folder_.write("notes.toml", "title = \"not a pipeline\"\nformat_version = 2\n");
    folder_.write(".hidden.toml", kOneNode);
    folder_.write_pipeline(kOneNode, "a");
    folder_.write_pipeline(kTwoVariants, "b/c");
    folder_.write_pipeline(kUnknownType, "broken");
    for (const char* skipped :
         {"out", "gym", "dist", "slots", "target", "node_modules", "target-release", ".git"}) {
      folder_.write_pipeline(kOneNode, fs::path("b") / skipped);
    }
  }
};

TEST_F(PipelinesCommand, ListsTheTreeSortedByPath) {
  write_tree();
  const ProgramOutput r = run_program({"pipelines", root_.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string prefix = ".\t1 nodes\na\t1 nodes\nb/c\t2 nodes\tsmall\nbroken\t";
  ASSERT_EQ(r.out.substr(0, prefix.size()), prefix) << r.out;
  const std::string rest = r.out.substr(prefix.size());
  const std::size_t end = rest.find('\n');
  EXPECT_NE(rest.find("no_such_type"), std::string::npos) << rest;
  EXPECT_EQ(rest.substr(end + 1), "extra.toml\t1 nodes\n");
}

TEST_F(PipelinesCommand, JsonCheckedAndUnchecked) {
  write_tree();
  const ProgramOutput checked = run_program({"pipelines", "--json", root_.string()});
  ASSERT_EQ(checked.exit_code, 0) << checked.err;
  const nlohmann::json answer = nlohmann::json::parse(checked.out);
  ASSERT_EQ(answer.size(), 1u);
  const nlohmann::json& lines = answer.at("pipeline");
  ASSERT_EQ(lines.size(), 5u) << checked.out;
  EXPECT_EQ(lines[2], (nlohmann::json{{"checked", true},
                                      {"modified", lines[2]["modified"]},
                                      {"nodes", 2},
                                      {"path", "b/c"},
                                      {"problem", nullptr},
                                      {"variant", "small"}}));
  EXPECT_TRUE(lines[2]["modified"].is_number_integer());
  EXPECT_GT(lines[2]["modified"].get<std::int64_t>(), 1'700'000'000);
  const nlohmann::json& broken = lines[3];
  EXPECT_EQ(broken["path"], "broken");
  EXPECT_EQ(broken["nodes"], 0);
  EXPECT_EQ(broken["variant"], nullptr);
  ASSERT_TRUE(broken["problem"].is_string());
  EXPECT_NE(broken["problem"].get<std::string>().find("no_such_type"), std::string::npos);
  // The text line and the JSON problem tell the same failure.
  const ProgramOutput text = run_program({"pipelines", root_.string()});
  const std::string first_line = broken["problem"].get<std::string>().substr(
      0, broken["problem"].get<std::string>().find('\n'));
  EXPECT_NE(text.out.find("broken\t" + first_line + "\n"), std::string::npos);

  // Unchecked: the counts come from the file alone, even for the one that does not load, and
  // --unchecked may stand anywhere, more than once.
  const ProgramOutput quick =
      run_program({"pipelines", "--unchecked", root_.string(), "--json", "--unchecked"});
  ASSERT_EQ(quick.exit_code, 0) << quick.err;
  const nlohmann::json unchecked = nlohmann::json::parse(quick.out).at("pipeline");
  ASSERT_EQ(unchecked.size(), 5u);
  for (const nlohmann::json& line : unchecked) {
    EXPECT_EQ(line["checked"], false);
    EXPECT_EQ(line["problem"], nullptr);
    EXPECT_EQ(line["variant"], nullptr);
  }
  EXPECT_EQ(unchecked[2]["nodes"], 2);
  EXPECT_EQ(unchecked[3]["nodes"], 1);
  EXPECT_EQ(quick.out.substr(0, 34), R"({"pipeline":[{"checked":false,"mod)");
}

TEST_F(PipelinesCommand, AFileWithTheNameOfAPipelineThatIsNotTomlCountsNoNodes) {
  folder_.write("odd/pipeline.toml", "format_version = 2\n[[node]\n");
  const ProgramOutput r = run_program({"pipelines", "--unchecked", root_.string()});
  EXPECT_EQ(r.out, "odd\t0 nodes\n");
}

TEST_F(PipelinesCommand, AFileTooBigToLoadIsPassedOver) {
  // Sparse: it begins like a pipeline and is larger than any TOML document this reads.
  const fs::path big = folder_.write("big.toml", kOneNode);
  fs::resize_file(big, 65 * 1024 * 1024);
  folder_.write_pipeline(kOneNode, "small");
  const ProgramOutput r = run_program({"pipelines", "--unchecked", root_.string()});
  EXPECT_EQ(r.out, "small\t1 nodes\n");
}

TEST_F(PipelinesCommand, EmptyTreeAndRefusedWords) {
  fs::create_directories(root_ / "empty/sub");
  const ProgramOutput text = run_program({"pipelines", path("empty")});
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.out, "");
  const ProgramOutput json = run_program({"pipelines", path("empty"), "--json"});
  EXPECT_EQ(json.out, "{\"pipeline\":[]}\n");

  folder_.write("file.txt", "x");
  const ProgramOutput file = run_program({"pipelines", path("file.txt")});
  EXPECT_EQ(file.exit_code, 3);
  EXPECT_EQ(file.err, "error: " + path("file.txt") +
                          " is not a directory. `pipelines` searches a directory for "
                          "inspections; `graph` or `validate` is what answers about one.\n");
  // A word beginning with -- is a folder word too.
  const ProgramOutput option = run_program({"pipelines", "--deep"});
  EXPECT_EQ(option.exit_code, 3);

  const ProgramOutput two = run_program({"pipelines", path("empty"), path("empty/sub")});
  EXPECT_EQ(two.exit_code, 64);
  EXPECT_EQ(two.err.rfind("error: unexpected argument '" + path("empty/sub") + "'", 0), 0u)
      << two.err;
}

TEST_F(PipelinesCommand, WithoutAWordSearchesTheWorkingFolder) {
  folder_.write_pipeline(kOneNode, "line");
  env_.enter(root_);
  const ProgramOutput r = run_program({"pipelines"});
  EXPECT_EQ(r.out, "line\t1 nodes\n");
}

}  // namespace
}  // namespace velmor::test
