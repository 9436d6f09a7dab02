#include "os/tree_removal.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "os/build_target.hpp"
#include "os/file.hpp"
#include "os/own_folder.hpp"
#include "support/symbolic_link.hpp"
#include "support/temp_folder.hpp"

namespace velmor::os {
namespace {

namespace fs = std::filesystem;

// A tree of folders and files goes whole, counted name by name; a single file goes; a name that is
// not there is no failure.
TEST(TreeRemoval, RemovesATreeAFileAndNothing) {
  test::TempFolder folder;
  folder.write("tree/a.txt", "a");
  folder.write("tree/inner/b.txt", "b");
  folder.write("tree/inner/deeper/c.txt", "c");
  fs::create_directories(folder / "tree" / "empty");
  std::error_code error;
  EXPECT_EQ(remove_tree(folder / "tree", error), 7U) << error.message();
  EXPECT_FALSE(error);
  EXPECT_FALSE(fs::exists(folder / "tree"));

  const fs::path file = folder.write("one.txt", "x");
  EXPECT_EQ(remove_tree(file, error), 1U);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(remove_tree(folder / "nothing", error), 0U);
  EXPECT_FALSE(error);
}

// A file another handle holds open, as a running line holds its pictures: on Linux it goes at once;
// on Windows it stays listed until it is closed, so its folder cannot go yet. The removal must say
// so rather than wait for it (the library's own remove_all never returns there), and a second one
// after the close removes the rest.
TEST(TreeRemoval, AFileHeldOpenEndsTheRemovalInsteadOfHangingIt) {
  test::TempFolder folder;
  const fs::path held = folder.write("slot/pictures/part.png", "picture");
  folder.write("slot/pipeline.toml", "[pipeline]\n");
  const Opened opened = open_file(held, OpenFlags::read);
  ASSERT_GE(opened.fd, 0) << opened.error;
  std::error_code error;
  const std::uintmax_t removed = remove_tree(folder / "slot", error);
  (void)close(opened.fd);
  if (built_for_windows()) {
    EXPECT_EQ(removed, static_cast<std::uintmax_t>(-1));
    EXPECT_EQ(error, std::errc::directory_not_empty) << error.message();
    EXPECT_FALSE(fs::exists(folder / "slot" / "pipeline.toml"));
    EXPECT_NE(remove_tree(folder / "slot", error), static_cast<std::uintmax_t>(-1))
        << error.message();
  } else {
    EXPECT_EQ(removed, 4U) << error.message();
  }
  EXPECT_FALSE(fs::exists(folder / "slot"));
}

// Names deeper than 260 characters go as others do.
TEST(TreeRemoval, ReachesNamesPastTwoHundredSixtyCharacters) {
  test::TempFolder folder;
  fs::path deep = folder / "deep";
  ASSERT_EQ(make_folder(deep, 0755), 0);
  for (int i = 0; i < 6; ++i) {
    deep /= std::string(60, static_cast<char>('a' + i));
    ASSERT_EQ(make_folder(deep, 0755), 0) << deep;
  }
  const Opened file = open_file(deep / "part.txt", OpenFlags::write | OpenFlags::create);
  ASSERT_GE(file.fd, 0) << file.error;
  (void)close(file.fd);
  std::error_code error;
  EXPECT_EQ(remove_tree(folder / "deep", error), 8U) << error.message();
  EXPECT_FALSE(fs::exists(folder / "deep"));
}

// A link to a folder outside is removed as a name of its own; what it leads to stays.
TEST(TreeRemoval, ALinkToAFolderGoesWithoutWhatItLeadsTo) {
  test::TempFolder folder;
  const fs::path kept = folder.write("outside/kept.txt", "kept");
  fs::create_directories(folder / "tree");
  VELMOR_SYMBOLIC_LINK(folder / "outside", folder / "tree" / "link", LinkTarget::folder);
  std::error_code error;
  EXPECT_EQ(remove_tree(folder / "tree", error), 2U) << error.message();
  EXPECT_FALSE(fs::exists(folder / "tree"));
  EXPECT_TRUE(fs::exists(kept));
}

}  // namespace
}  // namespace velmor::os
