// `velmor layout` run as the editor's flowchart runs it: reading the layout file, setting
// positions, routing and unrouting arrows, clearing, on saved and draft pipelines, checking
// what it prints, its exit code and the layout file's bytes afterwards.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout_header.hpp"
#include "program_folder.hpp"
#include "run_program.hpp"

namespace velmor::test {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A camera leading to a decision with two branches; the layout command reads only the ids and
// the arrows, so the node types need not exist.
constexpr const char* kLayoutPipeline = R"toml(format_version = 2

[flow]
start = "cam"

[[node]]
id = "cam"
type = "camera_source"
next = "recipe"

[[node]]
id = "recipe"
type = "condition"
next = { true = "pass", false = "fail" }

[[node]]
id = "pass"
type = "verdict"

[[node]]
id = "fail"
type = "verdict"
)toml";

constexpr const char* kLayoutUsage =
    "usage: velmor layout [pipeline.toml] [--set <node>=<x>,<y>]... [--route <from>[.<branch>] "
    "<x>,<y>...]...\n"
    "                     [--unroute <from>[.<branch>]]... [--clear] [--json]";

constexpr const char* kRouteTakes =
    "--route takes <node>[.<branch>] and one or more <x>,<y>, as in --route cam 120,80 120,240";

// A layout with the positions of a node that is gone and a route of a removed node's branch.
const std::string kOldLayout = std::string(kLayoutHeader) +
                               "\"cam\" = [1, 1]\n"
                               "\"gone\" = [9, 9]\n"
                               "\n[route]\n"
                               "\"cam\" = { to = \"recipe\", via = [[5, 5]] }\n"
                               "\"gone.true\" = { to = \"cam\", via = [[6, 6]] }\n";

class LayoutCommand : public ProgramFolderTest {
 protected:
  // A fresh inspection with the pipeline and, when given, a layout file.
  fs::path inspection(const std::optional<std::string>& layout = std::nullopt) {
    const fs::path folder = root_ / ("i" + std::to_string(++count_));
    folder_.write_pipeline(kLayoutPipeline, folder);
    if (layout) folder_.write(folder / "layout.toml", *layout);
    return folder;
  }
  // The words with every "P" replaced by the pipeline file.
  static Words with(Words words, const fs::path& folder) {
    for (std::string& word : words) {
      if (word == "P") word = (folder / "pipeline.toml").string();
    }
    words.insert(words.begin(), "layout");
    return words;
  }
  static std::optional<std::string> file_at(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    return read_whole_file(path.string());
  }

  int count_ = 0;
};

TEST_F(LayoutCommand, EditsWriteTheFileExactly) {
  struct Case {
    Words args;
    std::optional<std::string> before;
    std::string after;  // the layout file's bytes
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"P", "--set", "cam=1,2", "--set", "cam=3,4"},
       std::nullopt,
       std::string(kLayoutHeader) + "\"cam\" = [3, 4]\n",
       "cam\t3\t4\n"},
      {{"P", "--set", "cam= 12.5 , -3.5", "--set", "pass=1e2,0", "--set", "(start)=-0.5,+2.5"},
       std::nullopt,
       std::string(kLayoutHeader) +
           "\"(start)\" = [-1, 3]\n\"cam\" = [13, -4]\n\"pass\" = [100, 0]\n",
       "(start)\t-1\t3\ncam\t13\t-4\npass\t100\t0\n"},
      {{"P", "--set", "cam=1e300,-1e300"},
       std::nullopt,
       std::string(kLayoutHeader) + "\"cam\" = [9223372036854775807, -9223372036854775808]\n",
       "cam\t9223372036854775807\t-9223372036854775808\n"},
      // The bends end at the first word that is not a point: here the pipeline itself.
      {{"--route", "recipe.true", "10,20", "30,40", "P"},
       std::nullopt,
       std::string(kLayoutHeader) +
           "\n[route]\n\"recipe.true\" = { to = \"pass\", via = [[10, 20], [30, 40]] }\n",
       "recipe.true \u2192 pass\t10,20 30,40\n"},
      {{"P", "--unroute", "cam", "--route", "cam", "1,2"},
       kOldLayout,
       std::string(kLayoutHeader) + "\"cam\" = [1, 1]\n",
       "cam\t1\t1\n"},
      // Unrouting an arrow without a route still rewrites the file, dropping what is gone.
      {{"P", "--unroute", "(start)"},
       kOldLayout,
       std::string(kLayoutHeader) +
           "\"cam\" = [1, 1]\n\n[route]\n\"cam\" = { to = \"recipe\", via = [[5, 5]] }\n",
       "cam\t1\t1\ncam \u2192 recipe\t5,5\n"},
      {{"P", "--clear", "--set", "fail=7,8"},
       kOldLayout,
       std::string(kLayoutHeader) + "\"fail\" = [7, 8]\n",
       "fail\t7\t8\n"},
  };
  for (const Case& c : cases) {
    const fs::path folder = inspection(c.before);
    const ProgramOutput r = run_program(with(c.args, folder));
    EXPECT_EQ(r.exit_code, 0) << c.args[1] << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(file_at(folder / "layout.toml"), c.after) << c.args[1];
  }
}

TEST_F(LayoutCommand, ReadingChangesNothing) {
  const fs::path bare = inspection();
  ProgramOutput r = run_program(with({"P"}, bare));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = run_program(with({"--json", "P"}, bare));
  EXPECT_EQ(r.out, "{\"file\":" + json_quoted((bare / "layout.toml").string()) +
                       ",\"positions\":{},\"routes\":{}}\n");
  EXPECT_FALSE(fs::exists(bare / "layout.toml"));

  // Entries of removed nodes are shown as the file has them, and it is left as it is.
  const fs::path old = inspection(kOldLayout);
  r = run_program(with({"P", "--json"}, old));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"file\":" + json_quoted((old / "layout.toml").string()) +
                       ",\"positions\":{\"cam\":{\"x\":1,\"y\":1},\"gone\":{\"x\":9,\"y\":9}},"
                       "\"routes\":{\"cam\":{\"to\":\"recipe\",\"via\":[[5,5]]},\"gone.true\":{"
                       "\"to\":\"cam\",\"via\":[[6,6]]}}}\n");
  EXPECT_EQ(file_at(old / "layout.toml"), kOldLayout);

  // A clear alone removes the file.
  r = run_program(with({"P", "--clear"}, old));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(old / "layout.toml"));
}

TEST_F(LayoutCommand, RefusalsTouchNoFile) {
  struct Case {
    Words args;
    std::string message;
    int exit = 64;
  };
  const std::vector<Case> cases = {
      {{"P", "--set"}, "--set needs <node>=<x>,<y>, as in cam=120,80"},
      {{"P", "--set", "cam=inf,0"},
       "--set takes <node>=<x>,<y>, as in cam=120,80; got 'cam=inf,0'"},
      {{"P", "--set", "=1,2"}, "--set takes <node>=<x>,<y>, as in cam=120,80; got '=1,2'"},
      {{"P", "--set", "cam=1"}, "--set takes <node>=<x>,<y>, as in cam=120,80; got 'cam=1'"},
      {{"P", "--set", "cam=1,2,3"},
       "--set takes <node>=<x>,<y>, as in cam=120,80; got 'cam=1,2,3'"},
      {{"P", "--set", "cam=0x10,2"},
       "--set takes <node>=<x>,<y>, as in cam=120,80; got 'cam=0x10,2'"},
      {{"P", "--route"}, kRouteTakes},
      {{"P", "--route", "--clear"}, kRouteTakes},
      {{"P", "--route", ""}, kRouteTakes},
      // The refusal comes before the clear that follows is applied.
      {{"P", "--route", "cam", "--clear"},
       std::string(kRouteTakes) + "; after 'cam' got '--clear'"},
      {{"P", "--route", "cam"}, std::string(kRouteTakes) + "; after 'cam' got nothing"},
      {{"P", "--route", "cam", "1,2", "extra"},
       "layout takes one pipeline; 'extra' is one too many"},
      {{"P", "--unroute"}, "--unroute needs <node>[.<branch>], as in --unroute recipe.true"},
      {{"P", "--unroute", "--json"},
       "--unroute needs <node>[.<branch>], as in --unroute recipe.true"},
      {{"P", "--set", "gone=1,2"},
       "no node 'gone' in this pipeline. It has: cam, recipe, pass, fail"},
      {{"P", "--route", "pass", "1,2"},
       "no arrow 'pass' in this pipeline. An arrow is named by the node it leaves, and a branch as "
       "<node>.<branch>; this one has: (start), cam, recipe.false, recipe.true"},
  };
  for (const Case& c : cases) {
    const fs::path folder = inspection(kOldLayout);
    const ProgramOutput r = run_program(with(c.args, folder));
    EXPECT_EQ(r.exit_code, c.exit) << c.message << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: " + c.message + "\n\n" + kLayoutUsage + "\n");
    EXPECT_EQ(file_at(folder / "layout.toml"), kOldLayout) << c.message;
  }

  // A clear has taken effect by the time an edit is refused.
  const fs::path cleared = inspection(kOldLayout);
  ProgramOutput refused = run_program(with({"P", "--clear", "--set", "gone=1,2"}, cleared));
  EXPECT_EQ(refused.exit_code, 64);
  EXPECT_FALSE(fs::exists(cleared / "layout.toml"));

  // A pipeline without arrows lists none.
  const fs::path lone = root_ / "lone";
  folder_.write_pipeline("format_version = 2\n[[node]]\nid = \"a\"\ntype = \"counter\"\n", lone);
  const ProgramOutput r = run_program(with({"P", "--route", "a", "1,2"}, lone));
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_NE(r.err.find("this one has: none\n"), std::string::npos) << r.err;
}

TEST_F(LayoutCommand, FilesThatCannotBeRead) {
  struct Case {
    std::string layout;
    Words args;
    int exit;
    std::string err_start;
  };
  const std::vector<Case> cases = {
      {"[position\n", {"P"}, 4, "error: reading {L}: TOML parse error at line 1, column"},
      {"[position]\ncam = [1.5, 2]\n",
       {"P", "--set", "cam=1,2"},
       3,
       "error: {L}: position.\"cam\" should be two whole numbers, as in \"cam\" = [120, 80]\n"},
  };
  for (const Case& c : cases) {
    const fs::path folder = inspection(c.layout);
    const ProgramOutput r = run_program(with(c.args, folder));
    std::string start = c.err_start;
    start.replace(start.find("{L}"), 3, (folder / "layout.toml").string());
    EXPECT_EQ(r.exit_code, c.exit) << r.err;
    EXPECT_EQ(r.err.substr(0, start.size()), start);
    EXPECT_EQ(file_at(folder / "layout.toml"), c.layout);
  }

  // The pipeline is read only to edit; one that is not TOML stops the edit.
  const fs::path broken = root_ / "broken";
  folder_.write_pipeline("format_version = = 2\n", broken);
  ProgramOutput r = run_program(with({"P"}, broken));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  r = run_program(with({"P", "--set", "cam=1,2"}, broken));
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err.rfind(
                "error: reading " + (broken / "pipeline.toml").string() + ": TOML parse error", 0),
            0U)
      << r.err;
  EXPECT_FALSE(fs::exists(broken / "layout.toml"));
}

TEST_F(LayoutCommand, ADraftPipelineEditsTheLayoutsDraft) {
  const fs::path folder = inspection(kOldLayout);
  folder_.write(folder / ".pipeline.draft.toml", kLayoutPipeline);
  const std::string draft = (folder / ".pipeline.draft.toml").string();

  ProgramOutput r = run_program({"layout", draft, "--set", "cam=2,2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(file_at(folder / "layout.toml"), kOldLayout);
  const std::string drafted = std::string(kLayoutHeader) +
                              "\"cam\" = [2, 2]\n\n[route]\n"
                              "\"cam\" = { to = \"recipe\", via = [[5, 5]] }\n";
  EXPECT_EQ(file_at(folder / ".layout.draft.toml"), drafted);
  r = run_program({"layout", draft, "--json"});
  EXPECT_NE(r.out.find("\"cam\":{\"x\":2,\"y\":2}"), std::string::npos) << r.out;

  // Clearing marks the layout deleted in the working copy; the saved file stays.
  r = run_program({"layout", draft, "--clear"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(file_at(folder / "layout.toml"), kOldLayout);
  EXPECT_FALSE(fs::exists(folder / ".layout.draft.toml"));
  EXPECT_TRUE(fs::exists(folder / ".layout.toml.draft.deleted"));
  // An edit after the clear starts from the empty layout; the marker gives way to a draft.
  r = run_program({"layout", draft, "--route", "cam", "5,5", "--set", "cam=1,1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(file_at(folder / ".layout.draft.toml"),
            std::string(kLayoutHeader) +
                "\"cam\" = [1, 1]\n\n[route]\n\"cam\" = { to = \"recipe\", via = [[5, 5]] }\n");
  EXPECT_FALSE(fs::exists(folder / ".layout.toml.draft.deleted"));
}

}  // namespace
}  // namespace velmor::test
