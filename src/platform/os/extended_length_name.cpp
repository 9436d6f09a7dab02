#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "os/file_system.hpp"

namespace velmor::os {
namespace {

constexpr std::wstring_view kLocalPrefix = L"\\\\?\\";
constexpr std::wstring_view kNetworkPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool has_drive(std::wstring_view name) {
  return name.size() >= 2 && name[1] == L':' && std::iswalpha(static_cast<wint_t>(name[0])) != 0;
}

bool same_drive(wchar_t a, wchar_t b) {
  return std::towupper(static_cast<wint_t>(a)) == std::towupper(static_cast<wint_t>(b));
}

// `\\?\C:\x` as `C:\x` and `\\?\UNC\s\h\x` as `\\s\h\x`: the current folder may be given either
// way.
std::wstring ordinary(std::wstring_view name) {
  if (name.starts_with(kNetworkPrefix)) return L"\\\\" + std::wstring(name.substr(8));
  if (name.starts_with(kLocalPrefix)) return std::wstring(name.substr(4));
  return std::wstring(name);
}

// The root of an absolute name in its extended form (`\\?\C:\`, `\\?\UNC\server\share\`) and
// where the parts after it start.
struct Root {
  std::wstring text;
  std::size_t rest = 0;
};

Root root_of_absolute(std::wstring_view name) {
  if (has_drive(name))
    return {std::wstring(kLocalPrefix) + std::wstring(name.substr(0, 2)) + L"\\", 3};
  // A network name: the server and the share belong to the root, which `..` never leaves.
  std::wstring text(kNetworkPrefix);
  std::size_t at = 2;
  for (int part = 0; part < 2; ++part) {
    while (at < name.size() && is_separator(name[at])) ++at;
    const std::size_t start = at;
    while (at < name.size() && !is_separator(name[at])) ++at;
    text.append(name.substr(start, at - start));
    text.push_back(L'\\');
  }
  return {text, at};
}

// `name` as an absolute name: the current folder put before a relative one, the current drive
// (or share) before one that starts at a root, and a drive's root before `C:x` when the current
// folder is on another drive (the per-drive folders of the old command prompt are not followed).
std::wstring absolute_name(std::wstring_view name, std::wstring_view current_folder) {
  const std::wstring current = ordinary(current_folder);
  const bool network = name.size() >= 2 && is_separator(name[0]) && is_separator(name[1]);
  if (network || (has_drive(name) && name.size() > 2 && is_separator(name[2]))) {
    return std::wstring(name);
  }
  if (has_drive(name)) {
    if (has_drive(current) && same_drive(current[0], name[0])) {
      return current + L"\\" + std::wstring(name.substr(2));
    }
    return std::wstring(name.substr(0, 2)) + L"\\" + std::wstring(name.substr(2));
  }
  if (!name.empty() && is_separator(name[0])) {
    const Root root = root_of_absolute(current);
    return ordinary(root.text) + std::wstring(name.substr(1));
  }
  return current + L"\\" + std::wstring(name);
}

}  // namespace

std::wstring extended_length_name(std::wstring_view name, std::wstring_view current_folder) {
  if (name.starts_with(kLocalPrefix) || name.starts_with(kDevicePrefix) ||
      name.starts_with(L"//?/") || name.starts_with(L"//./")) {
    return std::wstring(name);
  }
  const std::wstring full = absolute_name(name, current_folder);
  const Root root = root_of_absolute(full);
  std::vector<std::wstring_view> parts;
  const std::wstring_view rest = std::wstring_view(full).substr(std::min(root.rest, full.size()));
  std::size_t at = 0;
  while (at < rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::wstring_view part = rest.substr(at, end - at);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  const bool folder_form = !rest.empty() && is_separator(rest.back());
  std::wstring out = root.text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::wstring_view part = parts[i];
    if (i + 1 == parts.size() && !folder_form) {
      while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
      if (part.empty()) break;
    }
    out.append(part);
    out.push_back(L'\\');
  }
  // The root keeps its separator; a name after it has one only where it was given one.
  if (!folder_form && out.size() > root.text.size()) out.pop_back();
  return out;
}

}  // namespace velmor::os
