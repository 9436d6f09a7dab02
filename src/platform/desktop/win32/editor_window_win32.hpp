// The editor window and its page windows on Windows (an embedded browser), for the desktop shell of
// desktop_shell_win32.cpp. Everything here runs on the tray thread.
#pragma once

#ifdef _WIN32

#include <functional>
#include <optional>
#include <string>

#include <windows.h>

#include "platform/desktop/browser_control.hpp"

namespace velmor::desktop::win32 {

// Opens the editor window for the URL with the browser of the runtime; false (nothing shown)
// when the runtime is not installed, or when COM or the window cannot be set up. `quit` runs when
// the window's close protocol ends. The runtime must outlive the thread's windows.
bool editor_window_open(const std::string& url, std::function<void()> quit,
                        BrowserRuntime& runtime);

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
