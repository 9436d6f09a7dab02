// The editor window of a build made without the WebView2 SDK: it never opens, so the desktop
// shell opens the editor in a browser instead, as it does on a computer without the WebView2
// runtime.
#ifdef _WIN32

#include "editor_window_win32.hpp"

namespace velmor::desktop::win32 {

bool editor_window_open(const std::string&, std::function<void()>) {
  return false;
}

std::optional<HWND> editor_window() {
  return std::nullopt;
}

void save_window_placement() {}

}  // namespace velmor::desktop::win32

#endif
