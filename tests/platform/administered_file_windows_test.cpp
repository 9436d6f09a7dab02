// A file the administrators look after, as far as Wine can show it: Wine makes a file's access
// list from its Unix bits and keeps none it is given, so who the list lets in is checked on a
// real Windows machine (tests/windows/cases.md). Here: the list is taken on an existing file,
// the file is still its writer's to read and replace, and a missing file is an error.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "platform/administered_file.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

TEST(AdministeredFile, TheListIsTakenAndTheWriterStillReadsAndReplacesTheFile) {
  const test::TempFolder folder("administered");
  const std::filesystem::path file = folder.path() / "paired.toml";
  ASSERT_TRUE(write_file_atomic(file, "one\n", 0600).ok());
  const Status shared = platform::let_administrators_manage(file);
  ASSERT_TRUE(shared.ok()) << shared.error().text();
  EXPECT_EQ(read_file(file).value_or(""), "one\n");
  ASSERT_TRUE(write_file_atomic(file, "two\n").ok());
  EXPECT_EQ(read_file(file).value_or(""), "two\n");
  EXPECT_TRUE(platform::let_administrators_manage(file).ok());

  const Status missing = platform::let_administrators_manage(folder.path() / "missing.toml");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().contexts().front(),
            "setting who may reach " + path_utf8(folder.path() / "missing.toml"));
}

}  // namespace
}  // namespace velmor
