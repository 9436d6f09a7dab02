// The access lists the Windows build gives private files and folders, read back as the accounts
// they let in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "os/build_target.hpp"
#include "os/file.hpp"
#include "os/own_folder.hpp"
#include "os/owner_only_access.hpp"
#include "os/private_access.hpp"
#include "os/windows_api.hpp"
#include "support/temp_folder.hpp"
#include "support/wine.hpp"

namespace velmor::os {
namespace {

namespace fs = std::filesystem;

void create_file(const fs::path& path, std::uint32_t mode) {
  const Opened made = open_file(path, OpenFlags::write | OpenFlags::create, mode);
  ASSERT_GE(made.fd, 0) << made.error;
  EXPECT_EQ(close(made.fd), 0);
}

// A private file's list names its owner alone; a file made as any file is lets others in, and
// each of them is named by its security identifier, ready for icacls /remove.
TEST(PrivateAccessWindows, APrivateFileLetsInItsOwnerAloneAndAnOpenOneNamesTheOthers) {
  const test::TempFolder scratch("private-access");
  create_file(scratch / "key", 0600);
  const OthersAccess key = open_to_others(scratch / "key");
  EXPECT_EQ(key.error, 0);
  EXPECT_FALSE(key.open);
  EXPECT_TRUE(key.other_accounts.empty());
  EXPECT_EQ(key.mode_bits, 0U);

  create_file(scratch / "shared", 0644);
  const OthersAccess shared = open_to_others(scratch / "shared");
  EXPECT_TRUE(shared.open);
  ASSERT_FALSE(shared.other_accounts.empty());
  for (const std::string& account : shared.other_accounts) {
    EXPECT_TRUE(account.starts_with("S-1-")) << account;
  }
  if (running_under_wine()) {
    // Wine shows a file other users may read as one its list lets Everyone read.
    const auto& others = shared.other_accounts;
    EXPECT_NE(std::find(others.begin(), others.end(), "S-1-1-0"), others.end());
  }
}

// The entries of the list a private file is made with: its owner may do anything, the system
// account (the agent's service) may read, and there is no other entry. Read from the descriptor
// itself: Wine keeps no list a file is given, and shows its own on every file.
TEST(PrivateAccessWindows, APrivateFileLetsTheSystemAccountReadIt) {
  for (const auto kind : {OwnerOnlyAccess::Kind::file, OwnerOnlyAccess::Kind::folder}) {
    const OwnerOnlyAccess access(kind);
    const PACL list = access.access_list();
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<bool, ACCESS_MASK>> entries;  // (the system account, what it may do)
    for (DWORD i = 0; i < list->AceCount; ++i) {
      void* entry = nullptr;
      ASSERT_TRUE(GetAce(list, i, &entry));
      ASSERT_EQ(static_cast<ACE_HEADER*>(entry)->AceType, ACCESS_ALLOWED_ACE_TYPE);
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      entries.emplace_back(IsWellKnownSid(&allowed->SidStart, WinLocalSystemSid) != FALSE,
                           allowed->Mask);
    }
    const std::vector<std::pair<bool, ACCESS_MASK>> expected = {{false, FILE_ALL_ACCESS},
                                                                {true, FILE_GENERIC_READ}};
    EXPECT_EQ(entries, expected);
  }
}

// A private folder is its owner's alone, and what is made in it without bits of its own takes
// its owner-only list, as the per-user folder's files do.
TEST(PrivateAccessWindows, APrivateFolderPassesItsListToWhatIsMadeInIt) {
  const test::TempFolder scratch("private-access");
  const fs::path folder = scratch / "own";
  ASSERT_EQ(make_folder(folder, 0700), 0);
  const OthersAccess own = open_to_others(folder);
  EXPECT_FALSE(own.open);
  EXPECT_TRUE(own.other_accounts.empty());
  EXPECT_EQ(check_private_folder(folder, false), 0);
  VELMOR_SKIP_UNDER_WINE("a new file takes its Unix mode from the umask, not the folder's list");
  create_file(folder / "note", 0644);
  EXPECT_FALSE(open_to_others(folder / "note").open);
}

}  // namespace
}  // namespace velmor::os
