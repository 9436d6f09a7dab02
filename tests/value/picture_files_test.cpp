/*
 * Checks the listing of picture files in a folder and the recognition of unreadable-format errors.
 * The listing tests fill a temporary folder and compare what comes back; the error tests build
 * chains by adding context or a cause and ask whether the mark survives.
 */
#include <gtest/gtest.h>

#include "base/result.hpp"
#include "support/temp_folder.hpp"
#include "value/picture_files.hpp"
#include "value/unreadable.hpp"

namespace velmor {
namespace {

namespace fs = std::filesystem;

class PictureFolder : public ::testing::Test {
 protected:
  void touch(const fs::path& name) { temp_.write(name, "x"); }

  // Must stay declared before folder_, which is initialised from it; members are initialised in
  // declaration order.
  test::TempFolder temp_{"pictures"};
  const fs::path folder_ = temp_.path();
};

TEST_F(PictureFolder, ListsPictureFilesSortedByNameBytes) {
  // The extension counts in either case, but it must be the last one: "e.jpg.txt" is left out, and
  // "png" has none.
  for (const char* name : {"b.PNG", "a.jpg", "c.JPEG", "d.bmp", "notes.txt", "img10.png",
                           "img2.png", "Z.png", "png", "e.jpg.txt"}) {
    touch(name);
  }
  fs::create_directories(folder_ / "pics");
  // A folder named like a picture is not listed, and the listing does not descend into subfolders.
  fs::create_directories(folder_ / "dir.png");
  touch("pics/inner.png");
  Result<std::vector<fs::path>> files = read_dir_sorted(folder_);
  ASSERT_TRUE(files.ok()) << files.error().text();
  std::vector<std::string> names;
  for (const fs::path& path : *files) {
    EXPECT_EQ(path.parent_path(), folder_);
    names.push_back(path.filename().string());
  }
  // Byte order puts capitals before small letters, and "img10" before "img2" because '1' < '2'.
  EXPECT_EQ(names, (std::vector<std::string>{"Z.png", "a.jpg", "b.PNG", "c.JPEG", "img10.png",
                                             "img2.png"}));
}

TEST_F(PictureFolder, EmptyFolderIsAnEmptyListAndAMissingOneAnError) {
  touch("readme.md");
  Result<std::vector<fs::path>> files = read_dir_sorted(folder_);
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(files->empty());
  Result<std::vector<fs::path>> missing = read_dir_sorted(folder_ / "nowhere");
  ASSERT_FALSE(missing.ok());
  // Only the start of the message is compared, since the reason after the colon may differ between
  // systems.
  EXPECT_EQ(missing.error().text().rfind("reading " + (folder_ / "nowhere").string() + ": ", 0), 0u)
      << missing.error().text();
}

TEST(UnreadableFormat, FoundAnywhereInTheChain) {
  Error inner = unreadable_format_error("this is not a package");
  inner.context("reading part.vpk").context("deploying to line 3");
  EXPECT_TRUE(error_is_unreadable_format(inner));
  EXPECT_EQ(inner.text(), "deploying to line 3: reading part.vpk: this is not a package");
  EXPECT_TRUE(error_is_unreadable_format(
      Error::caused_by("the agent refused the verb", unreadable_format_error("bad TOML"))));
  EXPECT_FALSE(error_is_unreadable_format(Error("TOML parse error at line 1, column 1")));
  // The same words as the cause above, yet not recognised: the mark lies in the error, not in its
  // text.
  EXPECT_FALSE(error_is_unreadable_format(Error("bad TOML", ErrorKind::Io).context("reading a")));
}

}  // namespace
}  // namespace velmor
