// The editor window and its page windows on Windows (WebView2), for the desktop shell of
// desktop_shell_win32.cpp. Everything here runs on the tray thread.
#pragma once

#ifdef _WIN32

#include <functional>
#include <optional>
#include <string>

#include <windows.h>

namespace velmor::desktop::win32 {

// Opens the editor window for the URL; false (nothing shown) without a WebView2 runtime, or when
// COM or the window cannot be set up. `quit` runs when the window's close protocol ends.
bool editor_window_open(const std::string& url, std::function<void()> quit);

// The editor window of this thread, or none.
std::optional<HWND> editor_window();

// Writes the editor window's place to window.txt; nothing without the window.
void save_window_placement();

// ShellExecuteW "open" of a target with optional parameters; true when the system took it.
bool shell_open(const std::wstring& target, const std::optional<std::wstring>& parameters);

// The program icon at a side in pixels, or the system's application icon.
HICON program_icon(int side);

// UTF-8 to UTF-16 and back for the system's wide-character calls.
std::wstring wide(const std::string& utf8);
std::string narrow(const wchar_t* text);

}  // namespace velmor::desktop::win32

#endif
