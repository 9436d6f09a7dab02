#include "platform/private_folder.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <array>
#include <cstdint>

#include "platform/system_random.hpp"
#include "platform/win32_text.hpp"
#else
#include <stdlib.h>
#endif

namespace velmor::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

constexpr int kFolderNameTries = 100;

// Six characters drawn from the system's random source, as mkdtemp makes them.
std::optional<std::wstring> random_name_part() {
  constexpr std::wstring_view kLetters =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> bytes{};
  if (!fill_system_random(bytes)) return std::nullopt;
  std::wstring part;
  for (const std::uint8_t byte : bytes) part += kLetters[byte % kLetters.size()];
  return part;
}

}  // namespace

// The new folder takes the temporary folder's permissions; giving it an owner-only access list,
// as mode 0700 is on Linux, is still to come.
Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
  std::error_code failed;
  const fs::path temporary = fs::temp_directory_path(failed);
  if (failed) {
    return Error(failed.message(), ErrorKind::Io).context("finding the temporary folder (TMP)");
  }
  const std::string doing =
      "making a private temporary folder in " + win32::utf8_of_wide(temporary.native());
  const std::wstring wide_prefix = win32::wide_of(prefix);
  for (int attempt = 0; attempt < kFolderNameTries; ++attempt) {
    const std::optional<std::wstring> part = random_name_part();
    if (!part) return Error("the system's random source failed", ErrorKind::Io).context(doing);
    const fs::path folder = temporary / (wide_prefix + *part);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return PrivateFolder(folder);
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return win32::last_error().context(doing);
  }
  return Error("every name tried was taken", ErrorKind::Io).context(doing);
}

#else

Result<PrivateFolder> PrivateFolder::make(std::string_view prefix) {
  std::error_code failed;
  const fs::path temporary = fs::temp_directory_path(failed);
  if (failed) {
    return Error(failed.message(), ErrorKind::Io).context("finding the temporary folder (TMPDIR)");
  }
  std::string pattern = (temporary / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return os_error(errno).context("making a private temporary folder in " + temporary.string());
  return PrivateFolder(pattern);
}

#endif

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace velmor::platform
