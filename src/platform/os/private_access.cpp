#include "os/private_access.hpp"

#include <cerrno>

#include "os/file.hpp"

#ifdef _WIN32
#include <aclapi.h>
#include <io.h>
#include <sddl.h>

#include <string>

#include "os/owner_only_access.hpp"
#endif

namespace velmor::os {

#ifdef _WIN32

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

bool same_sid(PSID a, PSID b) {
  return a != nullptr && b != nullptr && EqualSid(a, b);
}

namespace {

// A security identifier as text ("S-1-5-21-..."); empty when it cannot be written.
std::string sid_text(PSID sid) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return {};
  std::string written(text);
  LocalFree(text);
  return written;
}

}  // namespace

OwnerOnlyAccess::OwnerOnlyAccess(Kind kind) {
  const std::vector<unsigned char> user = token_information(TokenUser);
  const std::string sid = token_user_sid(user) == nullptr ? "" : sid_text(token_user_sid(user));
  if (sid.empty()) {
    error_ = EACCES;
    return;
  }
  // Owned by the user rather than by the token's default owner (the Administrators group when
  // elevated), so that the one account let in to change it is the owner. "P" protects the list
  // from the entries of the folder above; a folder's entries pass to what is made in it (OICI).
  // The system account (SY) may read: Windows checks its access as any other account's, and the
  // agent's service, which runs as it, reads what an administrator wrote (the pairing file).
  const std::string inherited = kind == Kind::folder ? "OICI" : "";
  const std::string text =
      "O:" + sid + "D:P(A;" + inherited + ";FA;;;" + sid + ")(A;" + inherited + ";FR;;;SY)";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor_, nullptr)) {
    error_ = errno_from_windows(GetLastError());
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnerOnlyAccess::~OwnerOnlyAccess() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

PACL OwnerOnlyAccess::access_list() const {
  if (descriptor_ == nullptr) return nullptr;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor_, &present, &list, &defaulted) || !present) {
    return nullptr;
  }
  return list;
}

namespace {

constexpr SECURITY_INFORMATION kProtectedList =
    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;

int refusal_of(const OwnerOnlyAccess& access) {
  return access.error() != 0 ? access.error() : EIO;
}

}  // namespace

int make_owner_only(HANDLE handle, OwnerOnlyAccess::Kind kind) {
  const OwnerOnlyAccess access(kind);
  if (access.access_list() == nullptr) return refusal_of(access);
  const DWORD code = SetSecurityInfo(handle, SE_FILE_OBJECT, kProtectedList, nullptr, nullptr,
                                     access.access_list(), nullptr);
  return code == ERROR_SUCCESS ? 0 : errno_from_windows(code);
}

int make_owner_only(const std::filesystem::path& path, OwnerOnlyAccess::Kind kind) {
  const OwnerOnlyAccess access(kind);
  if (access.access_list() == nullptr) return refusal_of(access);
  std::wstring name = system_name(path);
  const DWORD code = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, kProtectedList, nullptr,
                                           nullptr, access.access_list(), nullptr);
  return code == ERROR_SUCCESS ? 0 : errno_from_windows(code);
}

namespace {

// Who besides `owner` the access list `list` lets in (see open_to_others).
OthersAccess others_in(PSID owner, PACL list) {
  OthersAccess answer;
  const std::vector<unsigned char> user = token_information(TokenUser);
  // No access list at all (or a NULL one) lets everybody in.
  answer.open = list == nullptr;
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) {
      answer.open = true;
      continue;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        // Both kinds keep the account right after the mask.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const PSID account = &allowed->SidStart;
        // The system account runs the operating system's own services (the agent's among them);
        // an entry for it lets no other user in.
        if (allowed->Mask == 0 || same_sid(account, owner) ||
            same_sid(account, token_user_sid(user)) || IsWellKnownSid(account, WinLocalSystemSid)) {
          break;
        }
        answer.open = true;
        answer.other_accounts.push_back(sid_text(account));
        break;
      }
      case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Allow entries of kinds files do not use: whom they let in is not read, so they count.
        answer.open = true;
        break;
      default:
        break;
    }
  }
  return answer;
}

constexpr SECURITY_INFORMATION kOwnerAndList =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

OthersAccess others_of_descriptor(DWORD code, PSID owner, PACL list,
                                  PSECURITY_DESCRIPTOR descriptor) {
  if (code != ERROR_SUCCESS) {
    OthersAccess failed;
    failed.error = errno_from_windows(code);
    return failed;
  }
  OthersAccess answer = others_in(owner, list);
  LocalFree(descriptor);
  return answer;
}

}  // namespace

OthersAccess open_to_others(const std::filesystem::path& path) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetNamedSecurityInfoW(system_name(path).c_str(), SE_FILE_OBJECT, kOwnerAndList,
                                           &owner, nullptr, &list, nullptr, &descriptor);
  return others_of_descriptor(code, owner, list, descriptor);
}

// A list of the file's own is copied whole. A list taken from the folder is the one the new file
// takes too, unless the file was its owner's alone by it (Wine, say, makes a private file's list
// from its Unix bits): the new file is then given the owner-only list, so it stays private.
int keep_access_of(const std::filesystem::path& replaced, int fd) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD code = GetNamedSecurityInfoW(system_name(replaced).c_str(), SE_FILE_OBJECT, kOwnerAndList,
                                     &owner, nullptr, &list, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return errno_from_windows(code);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool own_list = GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                        (control & SE_DACL_PROTECTED) != 0;
  const bool private_file = !others_in(owner, list).open;
  int error = 0;
  if (own_list || private_file) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    HANDLE changer = handle == INVALID_HANDLE_VALUE
                         ? INVALID_HANDLE_VALUE
                         : ReOpenFile(handle, READ_CONTROL | WRITE_DAC,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (changer == INVALID_HANDLE_VALUE) {
      error = handle == INVALID_HANDLE_VALUE ? EBADF : errno_from_windows(GetLastError());
    } else if (own_list) {
      code =
          SetSecurityInfo(changer, SE_FILE_OBJECT, kProtectedList, nullptr, nullptr, list, nullptr);
      if (code != ERROR_SUCCESS) error = errno_from_windows(code);
      CloseHandle(changer);
    } else {
      error = make_owner_only(changer, OwnerOnlyAccess::Kind::file);
      CloseHandle(changer);
    }
  }
  LocalFree(descriptor);
  return error;
}

OthersAccess open_to_others(HANDLE handle) {
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetSecurityInfo(handle, SE_FILE_OBJECT, kOwnerAndList, &owner, nullptr, &list,
                                     nullptr, &descriptor);
  return others_of_descriptor(code, owner, list, descriptor);
}

#else

OthersAccess open_to_others(const std::filesystem::path& path) {
  OthersAccess answer;
  FileStatus status;
  answer.error = status_of(path, status, true);
  if (answer.error != 0) return answer;
  answer.mode_bits = status.mode_bits;
  answer.open = !owner_only_mode(status.mode_bits);
  return answer;
}

#endif

}  // namespace velmor::os
