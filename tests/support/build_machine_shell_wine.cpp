#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/command_line.hpp"
#include "support/build_machine_shell.hpp"
#include "support/build_machine_tool.hpp"

namespace velmor::test {

namespace {

// Wine's own export that names the Linux file behind a Windows path (malloc'd by Wine's heap and
// left to it: a test process lives briefly).
using UnixFileName = char* (*)(const wchar_t*);

UnixFileName unix_file_name() {
  static const auto found = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  return found;
}

std::wstring wide_text(const std::string& text) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

}  // namespace

std::string tool_path(const std::filesystem::path& file) {
  const UnixFileName name = unix_file_name();
  if (name == nullptr) return file.string();
  const char* unix = name(std::filesystem::absolute(file).wstring().c_str());
  return unix == nullptr ? file.string() : std::string(unix);
}

bool run_shell_until_file(const std::string& script, const std::filesystem::path& folder,
                          const std::filesystem::path& done, std::chrono::seconds limit) {
  // Not under Wine there is no /bin/sh to start.
  if (unix_file_name() == nullptr) return false;
  // Watched before the shell starts, so its last file cannot come unseen.
  const HANDLE watch =
      ::FindFirstChangeNotificationW(folder.wstring().c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (watch == INVALID_HANDLE_VALUE) return false;
  std::wstring command = wide_text(platform::windows_command_line({"/bin/sh", "-c", script}));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  const bool ran = ::CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE,
                                    CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started) != 0;
  // Wine gives no handles for a Linux program; close any a later Wine may give.
  if (started.hThread != nullptr) ::CloseHandle(started.hThread);
  if (started.hProcess != nullptr) ::CloseHandle(started.hProcess);
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(limit.count()) * 1000;
  while (ran && !std::filesystem::exists(done)) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= until) break;
    ::WaitForSingleObject(watch, static_cast<DWORD>(until - now));
    ::FindNextChangeNotification(watch);
  }
  ::FindCloseChangeNotification(watch);
  return std::filesystem::exists(done);
}

}  // namespace velmor::test
