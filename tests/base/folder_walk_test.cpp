// The subfolders a walk shows: visible folders, links to folders included, sorted; never a hidden
// folder or a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/folder_walk.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

TEST(FolderWalk, ListsVisibleSubfoldersSorted) {
  const test::TempFolder folder("walk");
  // Made before "alpha", so creation order cannot pass for sorted order.
  fs::create_directories(folder / "zeta");
  fs::create_directories(folder / "alpha");
  fs::create_directories(folder / ".velmor");
  fs::create_directories(folder / ".bench");
  folder.write("notes.txt", "x");
  // The overload with an error code does not throw, so a system that refuses symbolic links skips
  // the test instead of failing it.
  std::error_code no_links;
  fs::create_directory_symlink(folder / "alpha", folder / "linked", no_links);
  if (no_links) GTEST_SKIP() << "this file system makes no symbolic links: " << no_links.message();
  // A link counts by what it leads to: this one leads to a file and the next to nothing, so
  // neither is listed.
  fs::create_symlink(folder / "notes.txt", folder / "file-link");
  fs::create_directory_symlink(folder / "gone", folder / "dangling");
  // The linked folder appears under the link's own path, not resolved to "alpha".
  EXPECT_EQ(visible_subfolders(folder.path()),
            (std::vector<fs::path>{folder / "alpha", folder / "linked", folder / "zeta"}));
  // A missing folder, or a file in its place, gives an empty list and no exception.
  EXPECT_TRUE(visible_subfolders(folder / "missing").empty());
  EXPECT_TRUE(visible_subfolders(folder / "notes.txt").empty());
}

TEST(FolderWalk, OneEntryPassesAsItsPathOrNotAtAll) {
  const test::TempFolder folder("walk");
  fs::create_directories(folder / "parts");
  fs::create_directories(folder / ".git");
  folder.write("a.png", "x");
  // The path comes back as the entry holds it; hidden folders and files give nullopt.
  EXPECT_EQ(visible_subfolder(fs::directory_entry(folder / "parts")), folder / "parts");
  EXPECT_EQ(visible_subfolder(fs::directory_entry(folder / ".git")), std::nullopt);
  EXPECT_EQ(visible_subfolder(fs::directory_entry(folder / "a.png")), std::nullopt);
}

}  // namespace
}  // namespace velmor
