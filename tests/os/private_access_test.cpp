#include "os/private_access.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "os/build_target.hpp"
#include "os/file.hpp"
#include "os/own_folder.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"

namespace velmor::os {
namespace {

namespace fs = std::filesystem;

// Creates `path` with `mode` through open_file and closes it again.
void create_with_mode(const fs::path& path, std::uint32_t mode) {
  const Opened made =
      open_file(path, OpenFlags::write | OpenFlags::create | OpenFlags::exclusive, mode);
  ASSERT_GE(made.fd, 0) << made.error;
  EXPECT_EQ(close(made.fd), 0);
}

// Wine gives a file made with an access list the Unix mode that list comes nearest to, and shows a
// list made from that mode; a list set on a file that already exists changes neither.
constexpr const char* kNoListChanges =
    "an access list set on an existing file (SetSecurityInfo) is not kept";

bool is_open(const fs::path& path) {
  const OthersAccess others = open_to_others(path);
  EXPECT_EQ(others.error, 0) << path.string();
  return others.open;
}

// A file or folder made with bits that give group and others nothing is private from the moment
// it exists; one made with the usual bits is open to others (the umask keeps 0644's read bits,
// and on Windows the folder above lets more accounts in than the owner).
TEST(PrivateAccess, WhatIsMadeOwnerOnlyIsPrivateAndTheRestIsOpen) {
  const test::TempFolder scratch("private-access");
  create_with_mode(scratch / "key", 0600);
  create_with_mode(scratch / "read-only-key", 0400);
  create_with_mode(scratch / "shared", 0644);
  ASSERT_EQ(make_folder(scratch / "own", 0700), 0);
  ASSERT_EQ(make_folder(scratch / "common", 0755), 0);
  EXPECT_FALSE(is_open(scratch / "key"));
  EXPECT_FALSE(is_open(scratch / "read-only-key"));
  EXPECT_FALSE(is_open(scratch / "own"));
  EXPECT_TRUE(is_open(scratch / "shared"));
  EXPECT_TRUE(is_open(scratch / "common"));
  if (permission_bits_kept()) {
    EXPECT_EQ(open_to_others(scratch / "key").mode_bits, 0600U);
    EXPECT_EQ(open_to_others(scratch / "shared").mode_bits, 0644U);
  }
  EXPECT_EQ(open_to_others(scratch / "missing").error, ENOENT);
}

TEST(PrivateAccess, OwnerOnlyBitsNarrowAnOpenFileAndOtherBitsNeverWidenIt) {
  VELMOR_SKIP_UNDER_WINE(kNoListChanges);
  const test::TempFolder scratch("private-access");
  create_with_mode(scratch / "shared", 0644);
  const Opened file = open_file(scratch / "shared", OpenFlags::write);
  ASSERT_GE(file.fd, 0) << file.error;
  EXPECT_EQ(set_mode_bits(file.fd, 0600), 0);
  EXPECT_FALSE(is_open(scratch / "shared"));
  if (built_for_windows()) {
    EXPECT_EQ(set_mode_bits(file.fd, 0644), 0);
    EXPECT_FALSE(is_open(scratch / "shared")) << "the access list is never widened";
  }
  EXPECT_EQ(close(file.fd), 0);
}

// A folder found open to others is refused, or made private when asked to tighten it.
TEST(PrivateAccess, AnOpenFolderIsRefusedOrTightened) {
  const test::TempFolder scratch("private-access");
  ASSERT_EQ(make_folder(scratch / "common", 0755), 0);
  ASSERT_TRUE(is_open(scratch / "common"));
  EXPECT_EQ(check_private_folder(scratch / "common", false), EACCES);
  EXPECT_TRUE(is_open(scratch / "common")) << "refused without tightening, and left as it was";
  VELMOR_SKIP_UNDER_WINE(kNoListChanges);
  EXPECT_EQ(check_private_folder(scratch / "common", true), 0);
  EXPECT_FALSE(is_open(scratch / "common"));
  EXPECT_EQ(check_private_folder(scratch / "common", false), 0);
}

}  // namespace
}  // namespace velmor::os
