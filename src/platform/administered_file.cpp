/*
 * Replaces the access rights on a file with a short fixed list. On Windows the current user, the
 * system account and the Administrators group get full access through a protected access list;
 * elsewhere the mode becomes 0600, read and write for the owner. Failures come back as an error
 * that names the file.
 */
#include "platform/administered_file.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include "base/path_text.hpp"

#ifdef _WIN32
#include <aclapi.h>
#include <sddl.h>

#include "os/owner_only_access.hpp"
#include "os/windows_api.hpp"
#else
#include <sys/stat.h>
#endif

namespace velmor::platform {

namespace {

Error refusal(int code, const std::filesystem::path& file) {
  return os_error(code).context("setting who may reach " + path_utf8(file));
}

}  // namespace

#ifdef _WIN32

Status let_administrators_manage(const std::filesystem::path& file) {
  const std::vector<unsigned char> user = os::token_information(TokenUser);
  LPSTR sid = nullptr;
  if (os::token_user_sid(user) == nullptr ||
      !ConvertSidToStringSidA(os::token_user_sid(user), &sid)) {
    return refusal(EACCES, file);
  }
  // "P" keeps the folder's entries out; SY is the system account, BA the Administrators group,
  // named by their well-known identifiers, the same in every language of Windows.
  const std::string text = std::string("D:P(A;;FA;;;") + sid + ")(A;;FA;;;SY)(A;;FA;;;BA)";
  // The identifier has been copied into `text`, so its buffer can be released before the next call
  // that may fail.
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return refusal(os::errno_from_windows(GetLastError()), file);
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL list = nullptr;
  // Starting from an error code means that a descriptor without an access list is refused instead
  // of being reported as success.
  DWORD code = ERROR_INVALID_SECURITY_DESCR;
  if (GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) && present) {
    std::wstring name = os::system_name(file);
    // The null arguments leave owner, group and audit entries as they are. `list` points into
    // `descriptor`, which therefore has to be freed after this call.
    code = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, list, nullptr);
  }
  LocalFree(descriptor);
  if (code != ERROR_SUCCESS) return refusal(os::errno_from_windows(code), file);
  return ok();
}

#else

Status let_administrators_manage(const std::filesystem::path& file) {
  // chmod replaces the permission bits, so rights that group or others had before are removed.
  if (::chmod(file.c_str(), 0600) != 0) return refusal(errno, file);
  return ok();
}

#endif

}  // namespace velmor::platform
