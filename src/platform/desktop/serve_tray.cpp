#include "platform/desktop/serve_tray.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#include "platform/desktop/desktop_shell.hpp"
#include "platform/desktop/tray.hpp"
#endif

namespace velmor::desktop {

#ifdef _WIN32

bool serve_tray_built() {
  return true;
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

#endif

}  // namespace velmor::desktop
