#include "os/windows_api.hpp"

#ifdef _WIN32

#include <string>

#include "os/file_system.hpp"

namespace velmor::os {

namespace {

// The longest name CreateDirectoryW takes without the prefix (MAX_PATH less room for an 8.3 file
// name); the other calls take a few more, and one bound serves them all.
constexpr std::size_t kShortestLongName = MAX_PATH - 12;

bool starts_with(const std::wstring& text, const wchar_t* start) {
  return text.rfind(start, 0) == 0;
}

bool is_absolute(const std::wstring& name) {
  const bool drive = name.size() >= 3 && name[1] == L':' && (name[2] == L'\\' || name[2] == L'/');
  const bool network = name.size() >= 2 && (name[0] == L'\\' || name[0] == L'/') &&
                       (name[1] == L'\\' || name[1] == L'/');
  return drive || network;
}

std::wstring current_folder() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring folder(size, L'\0');
  size = GetCurrentDirectoryW(size, folder.data());
  if (size == 0 || size >= folder.size()) return {};
  folder.resize(size);
  return folder;
}

}  // namespace

// A short absolute name is given as it is; any other is made full first, as a short relative name
// may lead below a current folder deep enough to take it past the limit.
std::wstring system_name(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  if (name.empty() || starts_with(name, L"\\\\?\\") || starts_with(name, L"\\\\.\\")) return name;
  if (name.size() < kShortestLongName && is_absolute(name)) return name;
  const std::wstring current = is_absolute(name) ? std::wstring() : current_folder();
  if (!is_absolute(name) && current.empty()) return name;
  const std::wstring full = extended_length_name(name, current);
  const std::size_t prefix = starts_with(full, L"\\\\?\\UNC\\") ? 6 : 4;
  return full.size() - prefix < kShortestLongName ? name : full;
}

}  // namespace velmor::os

#endif
