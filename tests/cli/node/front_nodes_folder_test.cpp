// The nodes folder's `.gitignore`, files written only when they change, and the editor's unsaved
// changes of a node's files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/node/nodes_folder.hpp"
#include "support/temp_folder.hpp"

namespace velmor::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWholeGitignore =
    "# Written by `velmor node build`: the SDK it builds against, cargo's cache, and the\n"
    "# bench each node is tried in.\n"
    ".sdk/\n"
    ".target/\n"
    ".bench/\n";

TEST(NodesGitignore, KeepsTheWorkingFoldersOutOfVersionControl) {
  struct Case {
    const char* before;  // nullptr: no file
    std::string after;
  };
  const std::vector<Case> cases = {
      {nullptr, std::string(kWholeGitignore)}, {"", ".bench/\n"},
      {".sdk/", ".sdk/\n.bench/\n"},           {".sdk/\n", ".sdk/\n.bench/\n"},
      {"target\r\n", "target\r\n.bench/\n"},   {"a\n  .bench/  \nb", "a\n  .bench/  \nb"},
      {".bench/\r\n", ".bench/\r\n"},          {".bench", ".bench\n.bench/\n"},
      {"# .bench/\n", "# .bench/\n.bench/\n"},
  };
  for (const Case& c : cases) {
    test::TempFolder folder("nodes-gitignore");
    if (c.before != nullptr) folder.write("nodes/.gitignore", c.before);
    const Status made = ensure_nodes_gitignore(folder / "nodes");
    ASSERT_TRUE(made.ok()) << made.error().text();
    EXPECT_EQ(folder.read("nodes/.gitignore"), c.after) << (c.before ? c.before : "(none)");
  }
}

TEST(NodesGitignore, AFileThatCannotBeReadIsLeftAlone) {
  test::TempFolder folder("nodes-gitignore");
  // A folder stands at the file's name: it is not rewritten as a new file.
  folder.write("nodes/.gitignore/keep", "x");
  const Status made = ensure_nodes_gitignore(folder / "nodes");
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(folder.read("nodes/.gitignore/keep"), "x");

  // Bytes that are not UTF-8 are the user's and stay.
  folder.write("other/.gitignore", "caf\xe9\n");
  ASSERT_FALSE(ensure_nodes_gitignore(folder / "other").ok());
  EXPECT_EQ(folder.read("other/.gitignore"), "caf\xe9\n");
}

// The modification time of a file, to the nanosecond.
struct timespec modified(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mtim;
}

TEST(WriteIfChanged, AFileThatAlreadyHoldsTheTextIsNotTouched) {
  test::TempFolder folder("write-if-changed");
  const fs::path file = folder.write("a.txt", "same\n");
  const struct timespec old_time = {1000000000, 0};
  const struct timespec times[2] = {old_time, old_time};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  ASSERT_TRUE(write_if_changed(file, "same\n").ok());
  EXPECT_EQ(modified(file).tv_sec, old_time.tv_sec);
  EXPECT_EQ(modified(file).tv_nsec, old_time.tv_nsec);

  ASSERT_TRUE(write_if_changed(file, "other\n").ok());
  EXPECT_EQ(folder.read("a.txt"), "other\n");
  EXPECT_NE(modified(file).tv_sec, old_time.tv_sec);
}

TEST(WriteIfChanged, MakesMissingFoldersAndNamesTheFileItCouldNotWrite) {
  test::TempFolder folder("write-if-changed");
  ASSERT_TRUE(write_if_changed(folder / "deep/er/b.txt", "b").ok());
  EXPECT_EQ(folder.read("deep/er/b.txt"), "b");

  // A file where a folder is needed: the system's error alone.
  folder.write("file", "");
  const Status under_file = write_if_changed(folder / "file/c.txt", "c");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error().text(), "Not a directory");

  folder.write("d.txt/inside", "");
  const Status over_folder = write_if_changed(folder / "d.txt", "d");
  ASSERT_FALSE(over_folder.ok());
  EXPECT_EQ(over_folder.error().text(),
            "writing " + (folder / "d.txt").string() + ": Is a directory");
}

TEST(NodeUnsavedChanges, NamesTheDraftsOfTheNodesFilesOnly) {
  test::TempFolder folder("node-unsaved");
  folder.write_pipeline("");
  folder.write("nodes/hole_gauge/node.toml", "");
  folder.write("nodes/hole_gauge/src/lib.rs", "// saved\n");
  folder.write("nodes/other/node.toml", "");
  folder.write("nodes/other/src/lib.rs", "// saved\n");
  const fs::path node = folder / "nodes/hole_gauge";
  EXPECT_TRUE(node_unsaved_changes(node).empty());
  EXPECT_TRUE(refuse_unsaved_node_changes(node, "a build is of").ok());

  folder.write("nodes/hole_gauge/src/.lib.draft.rs", "// edited\n");
  folder.write("nodes/hole_gauge/.node.draft.toml", "# edited\n");
  folder.write("nodes/other/src/.lib.draft.rs", "// edited elsewhere\n");
  const std::vector<std::string> changes = node_unsaved_changes(node);
  EXPECT_EQ(changes, (std::vector<std::string>{"nodes/hole_gauge/src/lib.rs changed",
                                               "nodes/hole_gauge/node.toml changed"}));

  const Status refused = refuse_unsaved_node_changes(node, "libraries are added to");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "nodes/hole_gauge has changes that are not saved (nodes/hole_gauge/src/lib.rs changed, "
            "nodes/hole_gauge/node.toml changed), and libraries are added to the saved source. "
            "Save first (the editor's Save, or `velmor draft <pipeline> --save`), then try again.");
}

}  // namespace
}  // namespace velmor::cli
