/*
 * Makes folders private to one user and checks ones already there, by access lists on Windows and
 * by permission bits elsewhere. Both checks go in the same order: first that it is a real folder,
 * then that this user owns it, and only then whether others may reach it, so that tightening is
 * tried only on a folder of the user's own.
 */
#include "os/own_folder.hpp"

#include <cerrno>

#include "os/file.hpp"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <vector>

#include "os/owner_only_access.hpp"
#include "os/private_access.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmor::os {

#ifdef _WIN32

namespace {

// The result points into `owner`, which must outlive it.
PSID token_owner_sid(const std::vector<unsigned char>& owner) {
  return owner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner;
}

}  // namespace

// A folder whose bits give others nothing is made with an access list for its owner alone, in the
// same step, so that nobody can slip in before it is narrowed.
int make_folder(const std::filesystem::path& folder, std::uint32_t mode) {
  // Declared out here because `attributes` points into it and must stay valid until
  // CreateDirectoryW has run. It stays empty for bits such as 0750, and null attributes then leave
  // the folder the usual inherited list.
  std::optional<OwnerOnlyAccess> owner_only;
  SECURITY_ATTRIBUTES* attributes = nullptr;
  if (owner_only_mode(mode)) {
    attributes = owner_only.emplace(OwnerOnlyAccess::Kind::folder).attributes();
    if (attributes == nullptr) return owner_only->error();
  }
  if (CreateDirectoryW(system_name(folder).c_str(), attributes)) return 0;
  return errno_from_windows(GetLastError());
}

int check_private_folder(const std::filesystem::path& folder, bool tighten) {
  FileStatus status;
  if (const int error = status_of(folder, status, false); error != 0) return error;
  if (status.kind != FileKind::folder) return EACCES;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code =
      GetNamedSecurityInfoW(system_name(folder).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                            &owner, nullptr, nullptr, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return errno_from_windows(code);
  const std::vector<unsigned char> user = token_information(TokenUser);
  const std::vector<unsigned char> new_owner = token_information(TokenOwner);
  // `owner` points into `descriptor`, so it is compared before the descriptor is freed.
  const bool ours =
      same_sid(owner, token_user_sid(user)) || same_sid(owner, token_owner_sid(new_owner));
  LocalFree(descriptor);
  if (!ours) return EACCES;
  const OthersAccess others = open_to_others(folder);
  if (others.error != 0) return others.error;
  if (!others.open) return 0;
  // A failed tightening is reported as EACCES, whatever its own error number was.
  if (!tighten || make_owner_only(folder, OwnerOnlyAccess::Kind::folder) != 0) return EACCES;
  return 0;
}

std::string this_user_id_text() {
  const std::vector<unsigned char> user = token_information(TokenUser);
  LPSTR text = nullptr;
  if (token_user_sid(user) == nullptr || !ConvertSidToStringSidA(token_user_sid(user), &text)) {
    return "unknown-user";
  }
  // The system allocated `text`, so it is copied before LocalFree.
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
  // lstat looks at a link itself, so a link to a folder fails the S_ISDIR test and gives EACCES.
  if (::lstat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return EACCES;
  // For 0755 the masked bits are 055: refused without `tighten`, else changed to 0700, with EACCES
  // if chmod fails.
  if ((info.st_mode & 077) != 0 && (!tighten || ::chmod(folder.c_str(), 0700) != 0)) return EACCES;
  return 0;
}

std::string this_user_id_text() {
  // The effective id, the same one check_private_folder compares owners with.
  return std::to_string(::geteuid());
}

#endif

}  // namespace velmor::os
