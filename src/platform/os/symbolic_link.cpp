#include "os/symbolic_link.hpp"

#include <system_error>

#ifdef _WIN32
#include "os/windows_api.hpp"
#endif

namespace velmor::os {

#ifdef _WIN32

int make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link,
                       LinkTarget kind) {
  // The target is stored as written; the system resolves only backslashes in it.
  const std::wstring stored = std::filesystem::path(target).make_preferred().wstring();
  DWORD flags = kind == LinkTarget::folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Allowed without the right where Developer Mode is on; an older system refuses the flag
  // itself, and the call is made again without it.
  if (CreateSymbolicLinkW(link.c_str(), stored.c_str(),
                          flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0) {
    return 0;
  }
  DWORD error = GetLastError();
  if (error == ERROR_INVALID_PARAMETER) {
    if (CreateSymbolicLinkW(link.c_str(), stored.c_str(), flags) != 0) return 0;
    error = GetLastError();
  }
  return errno_from_windows(error);
}

#else

int make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link,
                       LinkTarget kind) {
  std::error_code error;
  if (kind == LinkTarget::folder) {
    std::filesystem::create_directory_symlink(target, link, error);
  } else {
    std::filesystem::create_symlink(target, link, error);
  }
  return error.value();
}

#endif

}  // namespace velmor::os
