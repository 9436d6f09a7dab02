// Names a user's folders may have that the old 8-bit and 260-character limits of Windows do not
// allow: Japanese and German letters, and paths deeper than 260 characters, through the calls the
// program makes on its files (write, read, replace, list, remove), the same on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "folder_listing_fixture.hpp"
#include "os/file.hpp"
#include "os/own_folder.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using test_listing::listed;

TEST(FileNames, DeepAndForeignNamesAreWrittenReadReplacedListedAndRemoved) {
  const test::TempFolder root("file-names");
  // Six folders of 50 characters below the temporary folder: past 300 characters in all, with
  // Japanese and German letters in every step.
  fs::path folder = root.path();
  for (int depth = 0; depth < 6; ++depth) {
    folder /= utf8_path("検査ライン Prüfung " + std::to_string(depth) + std::string(30, 'x'));
    ASSERT_EQ(os::make_folder(folder, 0755), 0) << path_utf8(folder);
  }
  const fs::path file = folder / utf8_path("写真 ü.toml");
  ASSERT_GT(file.native().size(), 300U);

  ASSERT_TRUE(write_file_atomic(file, "first").ok());
  EXPECT_EQ(read_file(file).value(), "first");
  const Status replaced = write_file_atomic(file, "second!");
  ASSERT_TRUE(replaced.ok()) << replaced.error().text();
  EXPECT_EQ(read_file(file).value(), "second!");

  const auto seen = listed(folder);
  ASSERT_EQ(seen.size(), 1U);
  EXPECT_EQ(seen.begin()->first, "写真 ü.toml");
  EXPECT_EQ(seen.begin()->second.size, 7U);
  EXPECT_EQ(path_utf8(file.filename()), "写真 ü.toml");

  EXPECT_EQ(os::remove_file(file), 0);
  os::FileStatus gone;
  EXPECT_EQ(os::status_of(file, gone, true), ENOENT);
  EXPECT_TRUE(listed(folder).empty());
}

}  // namespace
}  // namespace velmor::platform
