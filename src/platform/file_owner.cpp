/*
 * Finds which account owns a file and whether this process runs as it. Windows takes the owner's
 * SID from the file's security descriptor and derives the id text, the account name and the match
 * from it; elsewhere stat gives a numeric id and the name stays empty. A path that does not exist
 * gives no owner, while other failures to read the owner are errors.
 */
#include "platform/file_owner.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "base/path_text.hpp"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>

#include "os/owner_only_access.hpp"
#include "os/windows_api.hpp"
#include "platform/win32_text.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

namespace {

// "DOMAIN\name" of the account `sid`; empty when the system has no name for it.
std::string account_name(PSID sid) {
  DWORD name_size = 0;
  DWORD domain_size = 0;
  SID_NAME_USE use{};
  // Expected to fail: with no buffers, the call only reports the sizes needed, terminating nulls
  // included. A name size still at 0 means no name was found.
  LookupAccountSidW(nullptr, sid, nullptr, &name_size, nullptr, &domain_size, &use);
  if (name_size == 0) return {};
  std::vector<wchar_t> name(name_size);
  std::vector<wchar_t> domain(domain_size + 1);
  if (!LookupAccountSidW(nullptr, sid, name.data(), &name_size, domain.data(), &domain_size,
                         &use)) {
    return {};
  }
  // After success the sizes leave out the null: a three-letter name asks for 4 above and counts 3
  // here.
  std::string account = win32::utf8_of_wide(std::wstring_view(name.data(), name_size));
  if (domain_size == 0) return account;
  return win32::utf8_of_wide(std::wstring_view(domain.data(), domain_size)) + "\\" + account;
}

}  // namespace

Result<std::optional<FileOwner>> file_owner(const std::filesystem::path& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring name = os::system_name(path);
  const DWORD code = GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                           &owner, nullptr, nullptr, nullptr, &descriptor);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
  if (code != ERROR_SUCCESS) {
    return Error(win32::system_error_text(code), ErrorKind::Io)
        .context("reading who owns " + path_utf8(path));
  }
  FileOwner found;
  LPWSTR text = nullptr;
  if (owner != nullptr && ConvertSidToStringSidW(owner, &text)) {
    found.id = win32::utf8_of_wide(text);
    LocalFree(text);
  }
  found.name = owner == nullptr ? std::string() : account_name(owner);
  const std::vector<unsigned char> user = os::token_information(TokenUser);
  found.this_account = os::same_sid(owner, os::token_user_sid(user));
  // owner points into this descriptor, so freeing it has to wait until the last use of owner.
  LocalFree(descriptor);
  return found;
}

#else

Result<std::optional<FileOwner>> file_owner(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symbolic links, so the owner reported is that of the target.
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return os_error(errno).context("reading who owns " + path_utf8(path));
  }
  return FileOwner{std::to_string(info.st_uid), {}, info.st_uid == ::geteuid()};
}

#endif

}  // namespace velmor::platform
