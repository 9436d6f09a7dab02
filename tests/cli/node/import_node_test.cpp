// `velmor node import`, run as the program: a node export file becomes a new node folder, and
// every refusal leaves the inspection as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/node/moves_fixture.hpp"
#include "package/package.hpp"

namespace velmor::cli {
namespace {

using namespace moves;

class NodeImport : public ::testing::Test {
 protected:
  NodeImport() { folder_.write_pipeline(node_block("g1", "acme/hole_gauge"), "seat"); }

  // A package of these entries at `name` in the test's folder.
  std::string package(const std::string& name, std::vector<PackageFile> files) const {
    EXPECT_TRUE(package_file_table(std::move(files), folder_ / name).ok());
    return name;
  }

  test::ProgramOutput import(const std::string& file, bool json = false) const {
    Words words = {"node", "import", "seat", file};
    if (json) words.push_back("--json");
    return run_in(folder_, words);
  }

  test::TempFolder folder_{"node-import"};
};

TEST_F(NodeImport, ANodeExportFileBecomesANodeFolderUnderItsOwnId) {
  const std::string manifest = node_manifest("acme/hole_gauge", "0.2.0");
  const std::string file = package("renamed.velmor", {{"source/node.toml", manifest},
                                                      {"source/src/lib.rs", "// code\n"},
                                                      {"source/vendor/a/.x.draft.rs", "x"}});
  folder_.write("seat/nodes/broken/node.toml", "not a manifest [");

  const test::ProgramOutput r = import(file, true);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "{\"folder\":\"seat/nodes/hole_gauge\",\"id\":\"acme/hole_gauge\",\"version\":\"0.2.0\"}"
      "\n");
  EXPECT_EQ(r.err, "");
  const std::map<std::string, std::string> expected = {
      {"node.toml", manifest}, {"src/lib.rs", "// code\n"}, {"vendor/a/.x.draft.rs", "x"}};
  EXPECT_EQ(files_below(folder_ / "seat/nodes/hole_gauge"), expected);
  EXPECT_NE(folder_.read("seat/nodes/.gitignore").find(".bench/\n"), std::string::npos);

  // The same file again finds the node there.
  const test::ProgramOutput again = import(file);
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_EQ(again.err,
            "error: this inspection already has acme/hole_gauge, in nodes/hole_gauge. Rename or "
            "delete that one first, then import again.\n");
}

TEST_F(NodeImport, RefusalsWriteNothing) {
  const std::string manifest = node_manifest("acme/hole_gauge");
  std::string changed = package("changed.velmor", {{"source/node.toml", manifest}});
  {
    std::string bytes = folder_.read(changed);
    bytes.back() = bytes.back() == 'x' ? 'y' : 'x';
    folder_.write(changed, bytes);
  }
  struct Case {
    std::string file;
    std::string message;                  // the whole of it, or
    std::string starts_with = {};         // its beginning
    std::vector<std::string> other = {};  // node folders the case makes first
  };
  const std::vector<Case> cases = {
      {package("pack.velmor", {{"pipeline.toml", "[[node]]\n"}, {"source/node.toml", manifest}}),
       "pack.velmor holds `pipeline.toml`, which is not part of a node's source; `velmor node "
       "export` writes these"},
      {changed, "",
       "`source/node.toml` in changed.velmor does not match the hash its header "
       "records.\n"},
      {package("walks.velmor", {{"source/node.toml", manifest}, {"source/../x", "x"}}),
       "in the header of walks.velmor: `source/../x` in this package walks outside the directory "
       "it would be unpacked into. Refused: a transfer format that can write anywhere is a "
       "transfer format that will."},
      // A clash only the layout finds, after entries that could be written: none is.
      {package("clash.velmor", {{"source/node.toml", manifest},
                                {"source/src", "a file"},
                                {"source/src/lib.rs", "// code\n"}}),
       "", "creating seat/nodes/hole_gauge/src: "},
      {package("empty.velmor", {}), "empty.velmor has no node.toml, so it is not a node"},
      {package("readme.velmor", {{"source/README.md", "# gauge\n"}}),
       "readme.velmor has no node.toml, so it is not a node"},
      {package("bad_id.velmor", {{"source/node.toml", node_manifest("hole_gauge")}}), "",
       "a node of your own is named `<publisher>/<name>`"},
      {package("taken.velmor", {{"source/node.toml", manifest}}),
       "nodes/hole_gauge already exists, and importing acme/hole_gauge would write over it. "
       "Rename or delete it first, then import again.",
       "",
       {"hole_gauge:acme/other_gauge"}},
      {package("declared.velmor", {{"source/node.toml", manifest}}),
       "this inspection already has acme/hole_gauge, in nodes/older. Rename or delete that one "
       "first, then import again.",
       "",
       {"older:acme/hole_gauge"}},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder_ / "seat/nodes");
    for (const std::string& other : c.other) {
      const std::size_t colon = other.find(':');
      folder_.write("seat/nodes/" + other.substr(0, colon) + "/node.toml",
                    node_manifest(other.substr(colon + 1)));
    }
    const std::map<std::string, std::string> before = files_below(folder_.path());
    const test::ProgramOutput r = import(c.file);
    EXPECT_EQ(r.exit_code, 3) << c.file << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.file;
    if (c.starts_with.empty()) {
      EXPECT_EQ(r.err, "error: " + c.message + "\n") << c.file;
    } else {
      EXPECT_TRUE(r.err.starts_with("error: " + c.starts_with)) << c.file << "\n" << r.err;
    }
    EXPECT_EQ(files_below(folder_.path()), before) << c.file;
    EXPECT_FALSE(fs::exists(folder_ / "x")) << c.file;
  }
}

TEST_F(NodeImport, NeverWritesThroughALinkAtTheNodesFolder) {
  fs::create_directories(folder_ / "outside");
  fs::create_directory_symlink(folder_ / "outside", folder_ / "seat/nodes");
  const std::string file =
      package("gauge.velmor", {{"source/node.toml", node_manifest("acme/hole_gauge")}});
  const test::ProgramOutput r = import(file);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("a symbolic link"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(folder_ / "outside"));
}

TEST_F(NodeImport, APipelineThatIsNotThereIsAUsageError) {
  const test::ProgramOutput r = run_in(folder_, {"node", "import", "nowhere.toml", "a.velmor"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_TRUE(r.err.starts_with("error: nowhere.toml is not a pipeline: there is no such file\n\n"))
      << r.err;
}

}  // namespace
}  // namespace velmor::cli
