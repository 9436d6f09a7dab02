/*
 * Carries text between UTF-8 and Windows' UTF-16, and uses those conversions to read the
 * environment, word system errors, look up library functions and split command lines. Failures are
 * mostly worded from the calling thread's last error, so that must be fetched before another
 * system call replaces it.
 */
#ifdef _WIN32

#include "platform/win32_text.hpp"

#include "os/windows_api.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/command_line.hpp"
#include "platform/desktop/tray_rules.hpp"

namespace velmor::platform::win32 {

std::wstring wide_of(std::string_view utf8) {
  const std::u16string units = desktop::utf16_of(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string utf8_of_wide(std::wstring_view wide) {
  return desktop::utf8_of(std::u16string(wide.begin(), wide.end()));
}

std::optional<std::string> exact_utf8_of_wide(std::wstring_view wide) {
  // A high surrogate must be followed by a low one, and the pair is stepped over together: D83D
  // DE00 passes, while D83D at the end or DE00 alone gives none. The end is tested first, so the
  // look ahead stays inside the view.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t unit = wide[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return utf8_of_wide(wide);
}

std::optional<std::wstring> environment_wide(std::string_view name) {
  const wchar_t* value = ::_wgetenv(wide_of(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::wstring(value);
}

Error last_error() {
  const auto code = static_cast<int>(::GetLastError());
  return Error(std::system_category().message(code), ErrorKind::Io);
}

std::string system_error_text(unsigned long code, std::string_view subject) {
  wchar_t* wide = nullptr;
  // With the allocate flag the system makes the buffer and writes its address through the buffer
  // argument, hence the cast; LocalFree gives it back once the text is copied. Inserts are ignored
  // because no arguments are passed, which leaves a "%1" in place for the replacement below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string text = length > 0 && wide != nullptr ? utf8_of_wide({wide, length}) : std::string();
  if (wide != nullptr) ::LocalFree(wide);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(code);
  if (const std::size_t at = text.find("%1"); at != std::string::npos) {
    text.replace(at, 2, subject);
  }
  return text;
}

Result<void*> system_function(const wchar_t* dll, const char* name) {
  // The library is not released afterwards, so the returned address stays usable.
  const HMODULE library = ::LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) {
    return last_error().context("cannot load the system library " + utf8_of_wide(dll));
  }
  FARPROC found = ::GetProcAddress(library, name);
  if (found == nullptr) {
    return Error("the system library " + utf8_of_wide(dll) + " has no function " + name,
                 ErrorKind::Unavailable);
  }
  return reinterpret_cast<void*>(found);
}

Result<std::vector<std::string>> command_line_words(const wchar_t* line) {
  if (std::optional<std::vector<std::string>> words =
          split_windows_command_line(utf8_of_wide(line))) {
    return std::move(*words);
  }
  using Split = wchar_t** WINAPI(const wchar_t*, int*);
  // Looked up once, on the first line that the splitter above declines; the outcome is kept for
  // later calls, a failure included.
  static const Result<void*> split = system_function(L"shell32.dll", "CommandLineToArgvW");
  if (!split.ok()) return split.error();
  int count = 0;
  wchar_t** words = reinterpret_cast<Split*>(*split)(line, &count);
  if (words == nullptr) return last_error();
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(utf8_of_wide(words[i]));
  ::LocalFree(words);
  return out;
}

std::filesystem::path command_interpreter() {
  std::wstring folder(MAX_PATH, L'\0');
  const UINT size = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  // On success the size leaves out the terminator: "C:\Windows\System32" gives 19, which cuts the
  // 260 units down to the path alone.
  folder.resize(size < folder.size() ? size : 0);
  return std::filesystem::path(folder) / L"cmd.exe";
}

Error not_in_windows_build(std::string_view what) {
  return Error(std::string(what) + " is not available in the Windows build yet",
               ErrorKind::Unavailable);
}

}  // namespace velmor::platform::win32

#endif
