// The notification-area side of `serve --tray`: one thread that opens the editor in its own
// window (or, without WebView2, in a browser with an icon whose menu opens or closes it), a hidden
// window by which a second start hands over to this one, and the quitting that ends the program
// with every process it started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/desktop/desktop_shell.hpp"

namespace velmor::desktop {

// The tooltip of the icon for the server's local address.
std::string tray_tooltip(std::string_view local_address);

// The running editor's URL file for a port, in the user's temporary folder.
std::filesystem::path instance_url_file(DesktopShell& shell, std::uint16_t port);

class Tray {
 public:
  explicit Tray(DesktopShell& shell) : shell_(shell) {}

  // The tray thread: opens the editor, falls back to the icon and a browser, and runs the
  // message loop until the process ends.
  void run(const std::string& editor_url, const std::string& tooltip);
  // The tray window's events: the icon's right click shows the menu, the open-editor message
  // brings the editor forward, anything else does nothing.
  void on_event(TrayEvent event);
  // Brings the editor forward: its window, else its browser window, else a new one.
  void open_editor();
  // Opens the URL as the editor: an Edge app window when Edge is installed, else the default
  // browser.
  void open_editor_app(const std::string& url);
  // Saves the window's place, removes the icon and the URL file and ends the process tree.
  void quit_program();

  bool icon_shown() const { return icon_mode_; }

 private:
  DesktopShell& shell_;
  std::optional<std::string> editor_url_;  // the first value set stays
  std::u16string tooltip_;
  bool icon_mode_ = false;
};

// `serve --tray` when its port is taken: an editor already running there is brought forward
// (exit 0); else the URL file of one that runs there is opened (exit 0); else the message box and
// the failure "Velmor could not start the editor on {bind}:{port}: {error}. …".
Result<int> hand_over_to_running_editor(DesktopShell& shell, std::string_view bind,
                                        std::uint16_t port, std::string_view system_error);

// Writes the URL into the running editor's URL file for the port; failures are ignored (a second
// start then cannot find this editor through it, and says so).
void write_instance_url_file(DesktopShell& shell, std::uint16_t port, std::string_view url);

// `serve --tray` once it listens: the URL file of this port written (failures ignored) and the
// tray thread started, not waited for. The tray is given `shell`, which must outlive the process's
// use of it.
void start_tray(DesktopShell& shell, const std::string& editor_url, std::uint16_t port,
                std::string_view local_address);

}  // namespace velmor::desktop
