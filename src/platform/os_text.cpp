/*
 * Produces a readable name for the running operating system. On Windows the system's version
 * numbers become dotted text, from which windows_name_from_ver picks the release; elsewhere the
 * name is taken from the os-release file the caller passes. A failed lookup is not reported as an
 * error but ends in the plain name "Windows" or "Linux".
 */
#include "platform/os_text.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/files.hpp"
#include "base/utf8.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <string>
#endif

namespace velmor {

#ifdef _WIN32

namespace {

// The system's version as "major.minor.build", from ntdll's RtlGetVersion (GetVersionEx gives a
// program without a compatibility manifest the version of Windows 8 instead); empty when it
// cannot be asked.
std::string windows_version_text() {
  using GetVersionCall = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return {};
  const FARPROC found = ::GetProcAddress(ntdll, "RtlGetVersion");
  if (found == nullptr) return {};
  const auto get_version = reinterpret_cast<GetVersionCall>(reinterpret_cast<void*>(found));
  RTL_OSVERSIONINFOW info{};
  // The call goes by this size to know which form of the structure to fill, so it is set
  // beforehand.
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return {};
  return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

}  // namespace

// The Windows build names the release by the system's version number, read the way `ver` prints
// it, without starting `cmd /C ver`; there is no os-release to read.
std::string os_text(const std::filesystem::path&) {
  return windows_name_from_ver(windows_version_text());
}

#else

// The first line with the key wins, even when its value is empty; an unreadable file or one
// without the key gives "Linux".
std::string os_text(const std::filesystem::path& os_release) {
  const Result<std::string> text = read_text_file(os_release);
  if (!text.ok()) return "Linux";
  std::string_view rest = *text;
  constexpr std::string_view kKey = "PRETTY_NAME=";
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && line.front() == '"') line.remove_prefix(1);
    while (!line.empty() && line.back() == '"') line.remove_suffix(1);
    return std::string(line);
  }
  return "Linux";
}

#endif

// Takes the first run of digits and dots that holds at least two dots and decides by its numbers:
// "[Version 10.0.19045.3086]" gives 10, 0, 19045 and 3086, and so "Windows 10".
std::string windows_name_from_ver(std::string_view ver_output) {
  const std::string text = utf8_lossy(ver_output);
  std::string_view run;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto fits = [&](std::size_t k) {
      return (text[k] >= '0' && text[k] <= '9') || text[k] == '.';
    };
    if (!fits(i)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && fits(i)) ++i;
    const std::string_view candidate(text.data() + start, i - start);
    std::size_t dots = 0;
    for (const char c : candidate) dots += c == '.' ? 1 : 0;
    if (dots >= 2) {
      run = candidate;
      break;
    }
  }
  std::vector<std::uint32_t> numbers;
  while (!run.empty()) {
    const std::size_t dot = run.find('.');
    const std::string_view piece = run.substr(0, dot);
    std::uint32_t value = 0;
    // Empty pieces and numbers too large for 32 bits are skipped, not counted as zero, so later
    // numbers move up a place.
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size()) {
      numbers.push_back(value);
    }
    if (dot == std::string_view::npos) break;
    run.remove_prefix(dot + 1);
  }
  if (numbers.size() >= 3 && numbers[0] == 10 && numbers[1] == 0) {
    // Windows 11 still reports version 10.0; only the build number, from 22000 on, tells it apart.
    return numbers[2] < 22000 ? "Windows 10" : "Windows 11";
  }
  // Reached by a run such as "10.0.", whose two dots pass the test above while its empty last
  // piece adds no number.
  if (numbers.size() == 2 && numbers[0] == 10 && numbers[1] == 0) return "Windows 10";
  return "Windows";
}

}  // namespace velmor
