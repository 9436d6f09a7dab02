// A file the administrators look after: its protected access list grants full control to the
// account that wrote it, the system account and the Administrators group, and to nobody else, and
// an atomic replace that keeps the file's access keeps that list.
#include "os/windows_api.hpp"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <set>
#include <string>

#include "base/files.hpp"
#include "platform/administered_file.hpp"
#include "support/temp_folder.hpp"

namespace velmor {
namespace {

// Who the file's access list lets in, each as "SID:mask" with the SID's text, and whether the
// list is protected from the folder's entries.
struct Grants {
  std::set<std::string> allowed;
  bool protected_list = false;
};

Grants grants_of(const std::filesystem::path& file) {
  Grants grants;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code =
      GetNamedSecurityInfoW(file.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &list, nullptr, &descriptor);
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_SUCCESS));
  if (code != ERROR_SUCCESS) return grants;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  grants.protected_list = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                          (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    const auto* header = static_cast<ACE_HEADER*>(entry);
    EXPECT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "an entry that is no grant";
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    LPSTR sid = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<PSID>(&allowed->SidStart), &sid)) continue;
    grants.allowed.insert(std::string(sid) + ":" + std::to_string(allowed->Mask));
    LocalFree(sid);
  }
  LocalFree(descriptor);
  return grants;
}

// This process's account as text.
std::string own_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  CloseHandle(token);
  LPSTR sid = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid));
  std::string text(sid);
  LocalFree(sid);
  return text;
}

TEST(AdministeredFile, TheWriterTheSystemAndTheAdministratorsAloneAndAReplaceKeepsIt) {
  const test::TempFolder folder("administered");
  const std::filesystem::path file = folder.path() / "paired.toml";
  ASSERT_TRUE(write_file_atomic(file, "one\n", 0600).ok());
  ASSERT_TRUE(platform::let_administrators_manage(file).ok());
  const std::string full = std::to_string(FILE_ALL_ACCESS);
  const std::set<std::string> expected = {own_sid() + ":" + full, "S-1-5-18:" + full,
                                          "S-1-5-32-544:" + full};
  Grants grants = grants_of(file);
  EXPECT_TRUE(grants.protected_list);
  EXPECT_EQ(grants.allowed, expected);

  ASSERT_TRUE(write_file_atomic(file, "two\n").ok());
  EXPECT_EQ(read_file(file).value_or(""), "two\n");
  grants = grants_of(file);
  EXPECT_TRUE(grants.protected_list);
  EXPECT_EQ(grants.allowed, expected);

  EXPECT_FALSE(platform::let_administrators_manage(folder.path() / "missing.toml").ok());
}

}  // namespace
}  // namespace velmor
