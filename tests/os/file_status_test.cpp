#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os/file.hpp"
#include "support/temp_folder.hpp"

namespace velmor::os {
namespace {

// The content's status says of an open file and of a folder what the whole status says, less
// which file it is.
TEST(OsFileStatus, TheContentsStatusAgreesWithTheWholeOne) {
  test::TempFolder folder;
  const std::filesystem::path file = folder.write("part.bin", std::string(5000, 'x'));
  std::filesystem::create_directories(folder.path() / "sub");
  for (const std::filesystem::path& path : {file, folder.path() / "sub"}) {
    const Opened opened = open_file(path, OpenFlags::read);
    ASSERT_GE(opened.fd, 0) << path << ": " << opened.error;
    FileStatus whole;
    FileStatus content;
    EXPECT_EQ(status_of(opened.fd, whole), 0);
    EXPECT_EQ(status_of_content(opened.fd, content), 0);
    (void)close(opened.fd);
    EXPECT_EQ(content.kind, whole.kind) << path;
    EXPECT_EQ(content.mode_bits, whole.mode_bits) << path;
    EXPECT_EQ(content.modified_ns, whole.modified_ns) << path;
    EXPECT_EQ(content.changed_ns, whole.changed_ns) << path;
    EXPECT_EQ(content.device, 0U);
    EXPECT_EQ(content.file_id, 0U);
    if (whole.kind == FileKind::regular) {
      EXPECT_EQ(content.size, 5000U);
    }
  }
}

}  // namespace
}  // namespace velmor::os
