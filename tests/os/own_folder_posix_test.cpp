/*
 * Makes folders in a scratch directory and checks what make_folder and check_private_folder report
 * for them on a POSIX system. Both answer with 0 or an errno value, so the expectations compare
 * plain numbers. Permission bits are then read back through mode_of, which shows whether a call
 * changed the folder or only judged it.
 */
#include "os/own_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_folder.hpp"

namespace velmor::os {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would report its own bits and not its target's. The mask drops
// the file type and keeps the permission, set-id and sticky bits.
std::uint32_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(OwnFolder, MadeFolderIsPrivateAndASecondMakeFindsTheNameTaken) {
  const test::TempFolder scratch("own-folder");
  const fs::path folder = scratch.path() / "mine";
  ASSERT_EQ(make_folder(folder, 0700), 0);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(make_folder(folder, 0700), EEXIST);
  EXPECT_EQ(make_folder(scratch.path() / "missing" / "below", 0700), ENOENT);
  EXPECT_EQ(check_private_folder(folder, false), 0);
}

TEST(OwnFolder, OnlyAFolderOfThisUsersOwnThatOthersCannotReachPasses) {
  const test::TempFolder scratch("own-folder");
  const fs::path open_folder = scratch.path() / "open";
  fs::create_directory(open_folder);
  fs::permissions(open_folder, fs::perms(0755));
  std::ofstream(scratch.path() / "file") << "x";
  const fs::path private_folder = scratch.path() / "private";
  ASSERT_EQ(make_folder(private_folder, 0700), 0);
  fs::create_directory_symlink(private_folder, scratch.path() / "link");
  struct Case {
    std::string name;
    bool tighten;
    int answer;
  };
  // The link case passes tighten as true and leads to a private folder, yet is still refused:
  // neither permission to tighten nor a good target makes a link acceptable.
  for (const Case& each : {Case{"missing", false, ENOENT}, Case{"file", false, EACCES},
                           Case{"link", true, EACCES}, Case{"open", false, EACCES}}) {
    EXPECT_EQ(check_private_folder(scratch.path() / each.name, each.tighten), each.answer)
        << each.name;
  }
  EXPECT_EQ(mode_of(open_folder), 0755u) << "refused without tightening, and left as it was";
  EXPECT_EQ(check_private_folder(open_folder, true), 0);
  EXPECT_EQ(mode_of(open_folder), 0700u);
}

TEST(OwnFolder, UserIdTextIsTheEffectiveUserId) {
  EXPECT_EQ(this_user_id_text(), std::to_string(::geteuid()));
}

}  // namespace
}  // namespace velmor::os
