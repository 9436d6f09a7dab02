#include "os/windows_api.hpp"

#ifdef _WIN32

#include <string>

namespace velmor::os {

namespace {

// The longest name CreateDirectoryW takes without the prefix (MAX_PATH less room for an 8.3 file
// name); the other calls take a few more, and one bound serves them all.
constexpr std::size_t kShortestLongName = MAX_PATH - 12;

bool starts_with(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

}  // namespace

// The prefix turns off the system's own tidying of a name, so the name is first made full as the
// system makes it: absolute, each `/` a `\`, `.` and `..` taken away.
std::wstring system_name(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  if (name.size() < kShortestLongName || starts_with(name, L"\\\\?\\") ||
      starts_with(name, L"\\\\.\\")) {
    return name;
  }
  DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return name;
  full.resize(size);
  if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace velmor::os

#endif
