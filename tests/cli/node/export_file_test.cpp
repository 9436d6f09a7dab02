// `velmor node export`, run as the program: which files of a node folder go, how the file is
// named and laid out, and what the answer says about it.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/digest.hpp"
#include "cli/node/moves_fixture.hpp"
#include "package/package.hpp"

namespace velmor::cli {
namespace {

using namespace moves;

class NodeExport : public ::testing::Test {
 protected:
  NodeExport() {
    folder_.write_pipeline(node_block("g1", "acme/hole_gauge"), "seat");
    node("node.toml", node_manifest("acme/hole_gauge"));
    node("Cargo.toml", "[package]\nname = \"hole_gauge\"\n");
    node(".gitignore", "/target\n");
    node("node.wasm", std::string("\0asm", 4));
    node("src/lib.rs", "// the code\n");
    node("truth/spot.toml", "[expect]\ncount = 1\n");
  }

  void node(const std::string& relative, const std::string& text) const {
    folder_.write("seat/nodes/hole_gauge/" + relative, text);
  }

  test::ProgramOutput export_node(Words further = {}) const {
    Words words = {"node", "export", "seat/nodes/hole_gauge"};
    words.insert(words.end(), further.begin(), further.end());
    return run_in(folder_, words);
  }

  // The entries of the package at `relative`, path and bytes, as the package reader gives them.
  std::map<std::string, std::string> entries(const std::string& relative) const {
    std::map<std::string, std::string> found;
    Result<Package> package = read_package(folder_ / relative);
    EXPECT_TRUE(package.ok()) << package.error().text();
    if (!package.ok()) return found;
    for (const PackageFile& file : package->files) found[file.path] = file.bytes;
    return found;
  }

  test::TempFolder folder_{"node-export"};
};

TEST_F(NodeExport, TakesTheSourceButNotScratchOrDraftsAndAllOfVendor) {
  node(".node.draft.toml", "# an unsaved edit\n");
  node("src/.lib.draft.rs", "// unsaved\n");
  node("target/release/x.wasm", "built");
  node("src/target/stray", "scratch");
  node(".cache/y", "scratch");
  node("vendor/lib/target/kept", "a library's own");
  node("vendor/lib/.cargo-ok", "ok");
  node("vendor/lib/.hidden/z", "z");
  node("vendor/.lib.draft.rs", "a library's own");
  fs::create_directories(folder_ / "seat/nodes/hole_gauge/empty");

  const test::ProgramOutput r = export_node();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string name = "acme_hole_gauge-0.1.0.node.velmor";
  Result<std::string> digest = file_sha256(folder_ / name);
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(r.out, name + "\t" + digest->substr(7, 12) + "\n");
  EXPECT_EQ(r.err, "");

  std::vector<std::string> paths;
  for (const auto& [path, bytes] : entries(name)) paths.push_back(path);
  const std::vector<std::string> expected = {"source/.gitignore",
                                             "source/Cargo.toml",
                                             "source/node.toml",
                                             "source/node.wasm",
                                             "source/src/lib.rs",
                                             "source/truth/spot.toml",
                                             "source/vendor/.lib.draft.rs",
                                             "source/vendor/lib/.cargo-ok",
                                             "source/vendor/lib/.hidden/z",
                                             "source/vendor/lib/target/kept"};
  EXPECT_EQ(paths, expected);
  EXPECT_EQ(entries(name)["source/node.wasm"], std::string("\0asm", 4));
}

TEST_F(NodeExport, TheJsonAnswerCountsTheEntriesAndGivesTheWholeFilesDigest) {
  const test::ProgramOutput r =
      export_node({"--out", "first.velmor", "-o", "out/second.velmor", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(folder_ / "first.velmor"));
  Result<std::string> digest = file_sha256(folder_ / "out/second.velmor");
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(r.out, "{\"digest\":\"" + *digest +
                       "\",\"file\":\"out/second.velmor\",\"files\":6,\"id\":\"acme/hole_gauge\","
                       "\"version\":\"0.1.0\"}\n");
  EXPECT_EQ(entries("out/second.velmor").size(), 6u);
  // The header lists each file with its size and hash, in path order.
  const std::string text = folder_.read("out/second.velmor");
  EXPECT_TRUE(
      text.starts_with("velmor-pack 1\n[[file]]\npath = \"source/.gitignore\"\nbytes = 8\n"))
      << text;
}

TEST_F(NodeExport, AVersionCannotLeadTheDefaultNameOutOfTheFolder) {
  node("node.toml", node_manifest("acme/hole_gauge", "../..\\\\x/1"));
  const test::ProgramOutput r = export_node();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("acme_hole_gauge-.._.._x_1.node.velmor\t")) << r.out;
  EXPECT_TRUE(fs::exists(folder_ / "acme_hole_gauge-.._.._x_1.node.velmor"));
}

TEST_F(NodeExport, LinksInsideAreTheirFilesLinksOutAreRefusedPipesArePassedOver) {
  fs::create_symlink("lib.rs", folder_ / "seat/nodes/hole_gauge/src/alias.rs");
  ASSERT_EQ(::mkfifo((folder_ / "seat/nodes/hole_gauge/src/pipe").c_str(), 0600), 0);
  const test::ProgramOutput inside = export_node({"-o", "a.velmor"});
  ASSERT_EQ(inside.exit_code, 0) << inside.err;
  std::map<std::string, std::string> packed = entries("a.velmor");
  EXPECT_EQ(packed["source/src/alias.rs"], "// the code\n");
  EXPECT_EQ(packed.count("source/src/pipe"), 0u);

  folder_.write("secret.txt", "not the node's");
  const fs::path link = folder_ / "seat/nodes/hole_gauge/vendor/leak";
  fs::create_directories(link.parent_path());
  fs::create_symlink(folder_ / "secret.txt", link);
  const test::ProgramOutput out = export_node({"-o", "b.velmor"});
  EXPECT_EQ(out.exit_code, 3);
  EXPECT_EQ(out.out, "");
  EXPECT_TRUE(
      out.err.starts_with("error: seat/nodes/hole_gauge/vendor/leak is a symbolic link to "))
      << out.err;
  EXPECT_FALSE(fs::exists(folder_ / "b.velmor"));
}

TEST_F(NodeExport, RefusesWrongOptionsAndNodesThatDoNotRead) {
  struct Case {
    Words further;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-x"}, "unexpected argument '-x'; export takes -o <file>"},
      {{"-o", "a.velmor", "b.velmor"}, "unexpected argument 'b.velmor'; export takes -o <file>"},
      {{"-o"}, "-o needs a file"},
      {{"-o", "a.velmor", "--out"}, "-o needs a file"},
  };
  for (const Case& c : cases) {
    const test::ProgramOutput r = export_node(c.further);
    EXPECT_EQ(r.exit_code, 64) << c.message;
    EXPECT_TRUE(r.err.starts_with("error: " + c.message + "\n\nusage: velmor node new ")) << r.err;
  }
  EXPECT_FALSE(fs::exists(folder_ / "a.velmor"));

  node("node.toml", "manifest_version = 1\n[type]\n");
  const test::ProgramOutput broken = export_node();
  EXPECT_NE(broken.exit_code, 0);
  EXPECT_TRUE(
      broken.err.starts_with("error: nodes/hole_gauge does not read, so it cannot be exported: "))
      << broken.err;
}

TEST_F(NodeExport, AnExportImportsIntoAnotherInspectionFileForFile) {
  node("vendor/lib/src/lib.rs", "pub fn f() {}\n");
  node(".node.draft.toml", "# unsaved\n");
  const test::ProgramOutput out = export_node({"-o", "gauge.velmor"});
  ASSERT_EQ(out.exit_code, 0) << out.err;

  folder_.write_pipeline("", "line2");
  const test::ProgramOutput in = run_in(folder_, {"node", "import", "line2", "gauge.velmor"});
  ASSERT_EQ(in.exit_code, 0) << in.err;
  EXPECT_EQ(in.out, "nodes/hole_gauge\n");
  std::map<std::string, std::string> original = files_below(folder_ / "seat/nodes/hole_gauge");
  original.erase(".node.draft.toml");
  EXPECT_EQ(files_below(folder_ / "line2/nodes/hole_gauge"), original);
}

}  // namespace
}  // namespace velmor::cli
