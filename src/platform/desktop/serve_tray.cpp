#include "platform/desktop/serve_tray.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/desktop/desktop_shell.hpp"
#include "platform/desktop/tray.hpp"
#include "platform/win32_text.hpp"
#endif

namespace velmor::desktop {

#ifdef _WIN32

bool serve_tray_built() {
  return true;
}

namespace {

// Writes `text` and a line feed to the standard stream `which` (STD_OUTPUT_HANDLE or
// STD_ERROR_HANDLE) of this process, at once.
void relay_line(DWORD which, std::string text) {
  text += '\n';
  const HANDLE stream = ::GetStdHandle(which);
  DWORD written = 0;
  if (stream != nullptr && stream != INVALID_HANDLE_VALUE) {
    (void)::WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

// Starts this program again with this process's command line and no console, its standard
// output and errors the pipe `output`, its input the null device, and nothing else of this
// process's handles. The process's handle, or null.
HANDLE start_copy_without_console(HANDLE output, HANDLE nothing) {
  wchar_t own[32768];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, static_cast<DWORD>(std::size(own)));
  if (length == 0 || length >= std::size(own)) return nullptr;
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return nullptr;
  HANDLE handed[] = {output, nothing};
  HANDLE process = nullptr;
  if (::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                  sizeof handed, nullptr, nullptr)) {
    std::wstring command = ::GetCommandLineW();
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nothing;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(own, command.data(), nullptr, nullptr, TRUE,
                         EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                         nullptr, nullptr, &startup.StartupInfo, &started)) {
      ::CloseHandle(started.hThread);
      process = started.hProcess;
    }
  }
  ::DeleteProcThreadAttributeList(attributes);
  return process;
}

}  // namespace

std::optional<Result<int>> hand_over_to_copy_without_console() {
  // One process on the console is this one, in a console of its own (started from a shortcut):
  // it leaves the console itself. None: it has no console.
  DWORD attached[2] = {};
  if (::GetConsoleProcessList(attached, 2) < 2) return std::nullopt;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherited, 0)) return std::nullopt;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nothing =
      ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE copy =
      nothing == INVALID_HANDLE_VALUE ? nullptr : start_copy_without_console(write_end, nothing);
  ::CloseHandle(write_end);
  if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
  if (copy == nullptr) {
    // The tray then runs here, as from a shortcut, with the prompt held until it ends.
    ::CloseHandle(read_end);
    return std::nullopt;
  }
  // What the copy says before the editor's address are its failures; the address ends this
  // program's part, and what the copy prints later goes nowhere.
  std::string line;
  bool address = false;
  char c = 0;
  DWORD got = 0;
  while (!address && ::ReadFile(read_end, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\r') continue;
    if (c != '\n') {
      line += c;
      continue;
    }
    address = line.starts_with("http://");
    relay_line(address ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, line);
    line.clear();
  }
  ::CloseHandle(read_end);
  int code = 0;
  if (!address) {
    // The copy ended without serving: it handed over to an editor already running, or failed.
    if (!line.empty()) relay_line(STD_ERROR_HANDLE, line);
    DWORD exit_code = 0;
    ::WaitForSingleObject(copy, INFINITE);
    if (::GetExitCodeProcess(copy, &exit_code)) code = static_cast<int>(exit_code);
  }
  ::CloseHandle(copy);
  return Result<int>(code);
}

Result<int> hand_over_on_this_desktop(std::string_view bind, std::uint16_t port,
                                      std::string_view system_error) {
  return hand_over_to_running_editor(system_desktop_shell(), bind, port, system_error);
}

void start_tray_on_this_desktop(const std::string& editor_url, std::uint16_t port,
                                std::string_view local_address) {
  // Leaves the console instead of hiding its window, which Windows Terminal does not let a
  // program do: the console then closes if this program had it alone, and closing a console
  // it shared no longer ends the editor. What is printed from here on goes nowhere.
  FreeConsole();
  start_tray(system_desktop_shell(), editor_url, port, local_address);
}

#else

bool serve_tray_built() {
  return false;
}

Result<int> hand_over_on_this_desktop(std::string_view, std::uint16_t, std::string_view) {
  return Error("the notification-area icon is the Windows build's");
}

void start_tray_on_this_desktop(const std::string&, std::uint16_t, std::string_view) {}

std::optional<Result<int>> hand_over_to_copy_without_console() {
  return std::nullopt;
}

#endif

}  // namespace velmor::desktop
