// The system calls the notification-area icon and the editor window are made of, behind one
// interface: on Windows the shell, window and WebView2 functions (system_desktop_shell); in tests
// a stand-in that records what was asked and answers as told. The tray's steps are written once,
// over this interface.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmor::desktop {

using WindowHandle = std::uintptr_t;

// A visible top-level window and its title as the system gives it.
struct TopWindow {
  WindowHandle handle = 0;
  std::u16string title;
};

// What the icon's menu came back with.
enum class MenuChoice { None, OpenEditor, CloseEditor };

// What reaches the tray window.
enum class TrayEvent { IconRightButtonUp, IconOtherEvent, OpenEditorMessage };

class DesktopShell {
 public:
  DesktopShell() = default;
  DesktopShell(const DesktopShell&) = delete;
  DesktopShell& operator=(const DesktopShell&) = delete;
  virtual ~DesktopShell() = default;

  // Per-monitor DPI awareness for this process; failures are ignored.
  virtual void use_per_monitor_dpi() = 0;
  // Registers the tray window's class and creates the hidden window under this name; false when
  // it cannot be made. Its events are handed to `on_event` on this thread.
  virtual bool create_tray_window(const std::string& name,
                                  std::function<void(TrayEvent)> on_event) = 0;
  // Registers the message a second start posts to bring the editor forward.
  virtual void register_open_editor_message() = 0;
  // Opens the editor window on this thread for the URL; false (nothing shown) when WebView2 is
  // missing or the window cannot be made. `quit` is what closing it runs.
  virtual bool open_editor_window(const std::string& url, std::function<void()> quit) = 0;
  // Puts the icon with this tooltip in the notification area, or takes it away.
  virtual void add_icon(const std::u16string& tooltip) = 0;
  virtual void remove_icon() = 0;
  // Registers the message the shell broadcasts when the task bar is created again.
  virtual void register_taskbar_created() = 0;
  // Runs this thread's message loop until it ends; `taskbar_created` is called for each
  // task-bar-created message before it is dispatched.
  virtual void run_message_loop(const std::function<void()>& taskbar_created) = 0;
  // Shows the icon's menu at the cursor and waits for the choice.
  virtual MenuChoice show_tray_menu() = 0;
  // Restores the editor window of this thread if it is minimised and brings it to the
  // foreground; false when this thread has no editor window.
  virtual bool bring_editor_window_forward() = 0;
  // The visible top-level windows in the system's order, with their titles (at most 512 units).
  virtual std::vector<TopWindow> visible_top_windows() = 0;
  // Restores a window if it is minimised and brings it to the foreground.
  virtual void bring_window_forward(WindowHandle window) = 0;
  // An environment variable when it is set.
  virtual std::optional<std::string> environment(const char* name) = 0;
  // Whether a file exists at this path.
  virtual bool file_exists(const std::string& path) = 0;
  // Opens a target (a program or an address) with the system's handler, with parameters when
  // given; true when the system took it.
  virtual bool shell_open(const std::string& target,
                          const std::optional<std::string>& parameters) = 0;
  // Shows the text in a message box captioned "Velmor" with the error icon, until it is closed.
  virtual void show_message_box(const std::string& text) = 0;
  // The user's temporary folder.
  virtual std::filesystem::path temporary_folder() = 0;
  // Saves the editor window's place (nothing without an editor window).
  virtual void save_window_placement() = 0;
  // Finds the tray of an editor running on the port and posts it the open-editor message; true
  // when the post went out.
  virtual bool signal_running_tray(std::uint16_t port) = 0;
  // Ends this process and every process it started.
  virtual void end_process_tree() = 0;
  // Exits the process with the code.
  virtual void exit_process(int code) = 0;
};

// The shell of this system: on Windows the real one; elsewhere none is built, and the tray is
// refused before it is asked for.
DesktopShell& system_desktop_shell();

}  // namespace velmor::desktop
