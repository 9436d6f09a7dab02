#include "platform/unique_names.hpp"

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "os/file.hpp"
#include "os/private_access.hpp"
#include "support/temp_folder.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// Two folders from one pattern get two names, each the pattern with its six characters chosen,
// and each a folder only its owner may enter (mode 0700; on Windows an owner-only access list).
TEST(UniqueNames, FoldersFromOnePatternAreNewAndPrivate) {
  const test::TempFolder folder("unique");
  const std::string pattern = (folder / "run-XXXXXX").string();
  std::string first = pattern;
  std::string second = pattern;
  ASSERT_EQ(make_unique_folder(first), 0);
  ASSERT_EQ(make_unique_folder(second), 0);
  EXPECT_NE(first, second);
  for (const std::string& made : {first, second}) {
    EXPECT_EQ(made.size(), pattern.size());
    EXPECT_TRUE(made.starts_with((folder / "run-").string()));
    EXPECT_EQ(made.find("XXXXXX"), std::string::npos);
    os::FileStatus status;
    ASSERT_EQ(os::status_of(fs::path(made), status, false), 0);
    EXPECT_EQ(status.kind, os::FileKind::folder);
    if (os::permission_bits_kept()) {
      EXPECT_EQ(status.mode_bits, 0700U);
    }
    EXPECT_FALSE(os::open_to_others(fs::path(made)).open) << made;
  }
}

// A file keeps the ending after its six characters and is made empty and owner-only.
TEST(UniqueNames, FileKeepsItsEndingAndIsEmpty) {
  const test::TempFolder folder("unique");
  std::string made = (folder / "pull-XXXXXX.tar").string();
  ASSERT_EQ(make_unique_file(made, 4), 0);
  EXPECT_TRUE(made.ends_with(".tar"));
  EXPECT_EQ(made.find("XXXXXX"), std::string::npos);
  os::FileStatus status;
  ASSERT_EQ(os::status_of(fs::path(made), status, false), 0);
  EXPECT_EQ(status.kind, os::FileKind::regular);
  EXPECT_EQ(status.size, 0U);
  if (os::permission_bits_kept()) {
    EXPECT_EQ(status.mode_bits, 0600U);
  }
  EXPECT_FALSE(os::open_to_others(fs::path(made)).open);
}

// A pattern without its six characters is refused before any name is tried and is left as it
// was; one in a folder that is not there is refused with the name that was tried.
TEST(UniqueNames, RefusalsLeaveThePatternAlone) {
  const test::TempFolder folder("unique");
  struct Case {
    std::string pattern;
    std::size_t suffix;
    int error;
    bool tried;
  };
  const Case cases[] = {
      {(folder / "run-XXXXX").string(), 0, EINVAL, false},
      {(folder / "pull-XXXXXX.tar").string(), 0, EINVAL, false},
      {(folder / "missing" / "run-XXXXXX").string(), 0, ENOENT, true},
  };
  for (const Case& c : cases) {
    std::string folder_pattern = c.pattern;
    EXPECT_EQ(make_unique_folder(folder_pattern), c.error) << c.pattern;
    EXPECT_EQ(folder_pattern == c.pattern, !c.tried) << folder_pattern;
    std::string file_pattern = c.pattern;
    EXPECT_EQ(make_unique_file(file_pattern, c.suffix), c.error) << c.pattern;
    EXPECT_EQ(file_pattern == c.pattern, !c.tried) << file_pattern;
  }
}

}  // namespace
}  // namespace velmor::platform
