#include "platform/unique_names.hpp"

#include <cerrno>

#ifdef _WIN32
#include "os/owner_only_access.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/system_random.hpp"
#include "platform/win32_text.hpp"
#else
#include <stdlib.h>
#include <unistd.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

namespace {

constexpr std::string_view kUniquePart = "XXXXXX";

// Where the six characters to replace start in `pattern`, or npos when they are not there.
std::size_t unique_part_at(const std::string& pattern, std::size_t suffix_length) {
  if (pattern.size() < kUniquePart.size() + suffix_length) return std::string::npos;
  const std::size_t at = pattern.size() - suffix_length - kUniquePart.size();
  return std::string_view(pattern).substr(at, kUniquePart.size()) == kUniquePart
             ? at
             : std::string::npos;
}

constexpr int kNameTries = 100;

// Six characters drawn from the system's random source into `pattern` at `at`, as mkdtemp draws
// them: false when the source failed.
bool draw_unique_part(std::string& pattern, std::size_t at) {
  constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> bytes{};
  if (!fill_system_random(bytes)) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    pattern[at + i] = kLetters[bytes[i] % kLetters.size()];
  return true;
}

// Draws names until `create` takes one: 0, or the errno-style number of the refusal. A taken
// name is stepped over. The entry is made with an access list for its owner alone, the
// counterpart of the 0700 and 0600 that POSIX systems give it.
template <typename Create>
int take_unique_name(std::string& pattern, std::size_t suffix_length,
                     os::OwnerOnlyAccess::Kind kind, Create&& create) {
  const std::size_t at = unique_part_at(pattern, suffix_length);
  if (at == std::string::npos) return EINVAL;
  os::OwnerOnlyAccess owner_only(kind);
  if (owner_only.attributes() == nullptr) return owner_only.error();
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    if (!draw_unique_part(pattern, at)) return EIO;
    const std::filesystem::path name(win32::wide_of(pattern));
    if (create(name, owner_only.attributes())) return 0;
    const DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) {
      return os::errno_from_windows(code);
    }
  }
  return EEXIST;
}

}  // namespace

int make_unique_folder(std::string& pattern) {
  return take_unique_name(pattern, 0, os::OwnerOnlyAccess::Kind::folder,
                          [](const std::filesystem::path& name, SECURITY_ATTRIBUTES* security) {
                            return ::CreateDirectoryW(name.c_str(), security) != 0;
                          });
}

int make_unique_file(std::string& pattern, std::size_t suffix_length) {
  return take_unique_name(pattern, suffix_length, os::OwnerOnlyAccess::Kind::file,
                          [](const std::filesystem::path& name, SECURITY_ATTRIBUTES* security) {
                            HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, security,
                                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
                            if (file == INVALID_HANDLE_VALUE) return false;
                            ::CloseHandle(file);
                            return true;
                          });
}

#else

int make_unique_folder(std::string& pattern) {
  return ::mkdtemp(pattern.data()) == nullptr ? errno : 0;
}

int make_unique_file(std::string& pattern, std::size_t suffix_length) {
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix_length));
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

#endif

}  // namespace velmor::platform
