#include "os/own_folder.hpp"

#include <cerrno>

#include "os/file.hpp"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "os/windows_api.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmor::os {

#ifdef _WIN32

namespace {

// What this process's access token says of one kind (TokenUser, TokenOwner); empty when it cannot
// be read.
std::vector<unsigned char> token_information(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

PSID token_user_sid(const std::vector<unsigned char>& user) {
  return user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
}

PSID token_owner_sid(const std::vector<unsigned char>& owner) {
  return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner;
}

bool same_sid(PSID a, PSID b) {
  return a != nullptr && b != nullptr && EqualSid(a, b);
}

}  // namespace

int make_folder(const std::filesystem::path& folder, std::uint32_t /*mode*/) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return 0;
  return errno_from_windows(GetLastError());
}

int check_private_folder(const std::filesystem::path& folder, bool /*tighten*/) {
  FileStatus status;
  if (const int error = status_of(folder, status, false); error != 0) return error;
  if (status.kind != FileKind::folder) return EACCES;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code =
      GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return errno_from_windows(code);
  const std::vector<unsigned char> user = token_information(TokenUser);
  const std::vector<unsigned char> new_owner = token_information(TokenOwner);
  const bool ours =
      same_sid(owner, token_user_sid(user)) || same_sid(owner, token_owner_sid(new_owner));
  LocalFree(descriptor);
  return ours ? 0 : EACCES;
}

std::string this_user_id_text() {
  const std::vector<unsigned char> user = token_information(TokenUser);
  LPSTR text = nullptr;
  if (token_user_sid(user) == nullptr || !ConvertSidToStringSidA(token_user_sid(user), &text)) {
    return "unknown-user";
  }
  std::string id(text);
  LocalFree(text);
  return id;
}

#else

int make_folder(const std::filesystem::path& folder, std::uint32_t mode) {
  return ::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int check_private_folder(const std::filesystem::path& folder, bool tighten) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return EACCES;
  if ((info.st_mode & 077) != 0 && (!tighten || ::chmod(folder.c_str(), 0700) != 0)) return EACCES;
  return 0;
}

std::string this_user_id_text() {
  return std::to_string(::geteuid());
}

#endif

}  // namespace velmor::os
