// `tune` run as a user runs it, and the document edit it makes for each value.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tune/tune_command.hpp"
#include "grey_picture.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The verdict passes once the fixture's x is above 3.
constexpr const char* kTuneLine = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "fix"
params = { source = "file", directory = ".", frame = "part.png" }

# The part's place.
[[node]]
id = "fix"
type = "fixture_source"
next = "result"
params = { x = 1.0 }

[[node]]
id = "result"
type = "verdict"
params = { mode = "expression", expression = "fix.fixture.x > 3" }
)toml";

// The exit 64 rows in Refusals append this after a blank line; the exit 3 row goes without it.
constexpr const char* kTuneUsage =
    "usage: velmor tune <pipeline> <node>.<param> <v1,v2,...> [--metric <node>.<port>]";

// Calls the edit directly, with no child process, so the written TOML can be compared as text.
TEST(TuneDocument, ValuesAndPaths) {
  struct Case {
    std::string piece;
    std::string written;
  };
  // Numbers are written as floats, so 5 becomes 5.0 and -1e3 becomes -1000.0. Lowercase true and
  // false stay booleans. The other pieces, the empty one and True included, become quoted strings.
  const std::vector<Case> values = {
      {"0.2", "0.2"},     {"5", "5.0"},         {"-1e3", "-1000.0"}, {"true", "true"},
      {"false", "false"}, {"fast", "\"fast\""}, {"", "\"\""},        {"True", "\"True\""},
  };
  for (const Case& c : values) {
    Result<std::string> text = cli::tune_document(kTuneLine, "fix", "x", cli::tune_value(c.piece));
    ASSERT_TRUE(text.ok()) << text.error().text();
    // Matching up to the closing brace shows that the old 1.0 was replaced, not left beside a
    // second key.
    EXPECT_NE(text->find("params = { x = " + c.written + " }"), std::string::npos)
        << c.piece << "\n"
        << *text;
  }
  // No params: made for the run; duplicate ids: the first is changed.
  const std::string twice =
      "format_version = 2\n[[node]]\nid = \"a\"\ntype = \"counter\"\n[[node]]\nid = \"a\"\n"
      "type = \"counter\"\n";
  Result<std::string> made = cli::tune_document(twice, "a", "limit", cli::tune_value("2"));
  ASSERT_TRUE(made.ok());
  // Comparing the whole text pins where the new line goes, after the first node's type, and that
  // the second `a` is untouched.
  EXPECT_EQ(*made,
            "format_version = 2\n[[node]]\nid = \"a\"\ntype = \"counter\"\nparams = { limit = 2.0 "
            "}\n[[node]]\nid = \"a\"\ntype = \"counter\"\n");

  struct Refusal {
    std::string text, node, path, message;
  };
  // `a.b` fails because `fix` has no `a`; `x.b` fails because x exists but holds a number, which
  // has nothing below it. In the last row params itself is the number, and the message still names
  // the path asked for.
  const std::vector<Refusal> refusals = {
      {"format_version = 2\n", "fix", "x", "this pipeline has no [[node]] entries"},
      {kTuneLine, "nope", "x", "no node called `nope` in this pipeline"},
      {kTuneLine, "fix", "a.b", "`fix` has no parameter `a.b`"},
      {kTuneLine, "fix", "x.b", "`x.b` is not a table path"},
      {"format_version = 2\n[[node]]\nid = \"a\"\nparams = 5\n", "a", "x",
       "`x` is not a table path"},
  };
  for (const Refusal& c : refusals) {
    Result<std::string> text = cli::tune_document(c.text, c.node, c.path, cli::tune_value("1"));
    ASSERT_FALSE(text.ok()) << c.message;
    EXPECT_EQ(text.error().text(), c.message);
  }
}

// Gives each test its own pipeline file, plus the picture under the frame name that the camera
// node in kTuneLine asks for.
class TuneCommand : public ProgramFolderTest {
 protected:
  void SetUp() override {
    pipeline_ = folder_.write_pipeline(kTuneLine).string();
    write_grey_picture(folder_, "part.png");
  }
  std::string pipeline_;
};

TEST_F(TuneCommand, TriesEachValueAndLeavesTheFile) {
  // The list is split at commas and nothing is trimmed: " 5 " is printed with its spaces yet still
  // counts as a number above 3. The gap between two commas is a value too, tried as an empty
  // string and refused. A refused value does not stop the run, so 4 is still tried and the exit
  // code stays 0.
  const ProgramOutput r =
      run_program({"tune", pipeline_, "fix.x", "0.2, 5 ,fast,,4", "--metric", "cam.picture"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "0.2\tfail\tpart.png\n 5 \tpass\tpart.png\nfast\trefused\tconfiguring node 'fix'\n"
            "\trefused\tconfiguring node 'fix'\n4\tpass\tpart.png\n");
  EXPECT_EQ(folder_.read(pipeline_), kTuneLine);
  // No metric: each line ends with a tab; a node alone names its port `value`.
  const ProgramOutput bare = run_program({"tune", pipeline_, "fix.x", "7"});
  EXPECT_EQ(bare.out, "7\tpass\t\n");
  const ProgramOutput missing =
      run_program({"tune", pipeline_, "fix.x", "7", "--metric", "nope.x", "--metric", "fix"});
  // One metric column comes out although --metric is given twice.
  EXPECT_EQ(missing.out, "7\tpass\t(no such port)\n");
}

TEST_F(TuneCommand, Refusals) {
  struct Case {
    Words args;
    int exit;
    std::string err;
  };
  const std::string usage = "\n\n" + std::string(kTuneUsage);
  // A malformed command line exits with 64 and shows the usage; a parameter the pipeline lacks
  // exits with 3 and does not. The first message writes its list with the single character …,
  // while kTuneUsage has three dots, and both are compared exactly.
  const std::vector<Case> cases = {
      {{"tune", pipeline_, "fix.x"},
       64,
       "tune needs <pipeline> <node>.<param> <v1,v2,…> [--metric <node>.<port>]" + usage},
      {{"tune", pipeline_, "fix.x", "1", "2"}, 64, "unexpected argument '2'" + usage},
      {{"tune", pipeline_, "fix.x", "1", "--metric"}, 64, "--metric wants <node>.<port>" + usage},
      {{"tune", pipeline_, "fix", "1"}, 64, "`fix` needs to be <node>.<param>" + usage},
      {{"tune", pipeline_, "fix.a.b", "1,2"}, 3, "`fix` has no parameter `a.b`"},
  };
  for (const Case& c : cases) {
    const ProgramOutput r = run_program(c.args);
    EXPECT_EQ(r.exit_code, c.exit) << c.args.back();
    // Holds for the "1,2" row too: the bad path is refused before a line is printed for either
    // value.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.err + "\n");
  }
}

}  // namespace
}  // namespace velmor::test
