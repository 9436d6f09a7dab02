/*
 * Keeps the running editor reachable from the desktop, and lets a second start hand over to it.
 * start_tray writes the editor's address to a file named after the port, then runs a Tray on a
 * thread of its own, whose message loop turns events into opening or quitting. When the port is
 * taken, hand_over_to_running_editor signals that tray or reads the same file. Quitting removes
 * the file and ends the program.
 */
#include "platform/desktop/tray.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "os/file_system.hpp"
#include "platform/desktop/tray_rules.hpp"

namespace velmor::desktop {

std::string tray_tooltip(std::string_view local_address) {
  return fmt::format("Velmor: the editor at {}. Right-click to open or close it.", local_address);
}

std::filesystem::path instance_url_file(DesktopShell& shell, std::uint16_t port) {
  return shell.temporary_folder() / utf8_path(instance_url_file_name(port));
}

void Tray::run(const std::string& editor_url, const std::string& tooltip) {
  shell_.use_per_monitor_dpi();
  // Set before the window is created, since its events can lead to open_editor and quit_program,
  // which both read the address. One that is already set is kept.
  if (!editor_url_) editor_url_ = editor_url;
  const std::optional<std::uint16_t> port = port_of_url(editor_url);
  if (!shell_.create_tray_window(tray_window_name(port),
                                 [this](TrayEvent event) { on_event(event); })) {
    // Without its window the tray can neither be found nor quit: the server goes on serving.
    return;
  }
  shell_.register_open_editor_message();
  tooltip_ = tooltip_units(tooltip);
  // With an editor window open no icon is added, and the callback given here quits the program.
  // Only when the window cannot be opened do the icon and an outside browser take its place.
  if (!shell_.open_editor_window(editor_url, [this] { quit_program(); })) {
    icon_mode_ = true;
    shell_.add_icon(tooltip_);
    open_editor_app(editor_url);
  }
  shell_.register_taskbar_created();
  shell_.run_message_loop([this] {
    // The shell restarted and forgot the icon: put it back.
    if (icon_mode_) shell_.add_icon(tooltip_);
  });
}

void Tray::on_event(TrayEvent event) {
  switch (event) {
    case TrayEvent::IconRightButtonUp:
      switch (shell_.show_tray_menu()) {
        case MenuChoice::OpenEditor:
          open_editor();
          break;
        case MenuChoice::CloseEditor:
          quit_program();
          break;
        case MenuChoice::None:
          break;
      }
      break;
    case TrayEvent::OpenEditorMessage:
      open_editor();
      break;
    case TrayEvent::IconOtherEvent:
      break;
  }
}

// Looks for something already open before starting anything: first the program's own window, then
// any visible window with the editor's title, such as a browser's, and last a new one.
void Tray::open_editor() {
  if (shell_.bring_editor_window_forward()) return;
  for (const TopWindow& window : shell_.visible_top_windows()) {
    if (is_editor_title(utf8_of(window.title))) {
      shell_.bring_window_forward(window.handle);
      return;
    }
  }
  if (editor_url_) open_editor_app(*editor_url_);
}

void Tray::open_editor_app(const std::string& url) {
  const EnvironmentLookup environment = [this](const char* name) {
    return shell_.environment(name);
  };
  for (const std::string& edge : edge_candidates(environment)) {
    if (!shell_.file_exists(edge)) continue;
    const std::string user_data = edge_user_data_folder(environment, shell_.temporary_folder());
    if (shell_.shell_open(edge, edge_app_parameters(url, user_data))) return;
    // Only the first Edge found is tried; if it does not start, the address goes to the system's
    // default handler below.
    break;
  }
  shell_.shell_open(url, std::nullopt);
}

// The cleaning up comes before the processes are ended. A URL file left behind would make a later
// start that finds its port taken open an address that is no longer served.
void Tray::quit_program() {
  shell_.save_window_placement();
  shell_.remove_icon();
  if (editor_url_) {
    if (const std::optional<std::uint16_t> port = port_of_url(*editor_url_)) {
      std::error_code ignored;
      os::remove(instance_url_file(shell_, *port), ignored);
    }
  }
  shell_.end_process_tree();
  shell_.exit_process(0);
}

Result<int> hand_over_to_running_editor(DesktopShell& shell, std::string_view bind,
                                        std::uint16_t port, std::string_view system_error) {
  // Signalling comes first because a tray that answers can bring its existing window forward,
  // whereas the file only allows opening the address again.
  if (shell.signal_running_tray(port)) return 0;
  // The URL holds the access token: a file of more than a line is not one this program wrote.
  if (Result<std::string> url = read_file(instance_url_file(shell, port), 4096); url.ok()) {
    const std::string_view text = trim_ascii_space(url.value());
    Tray(shell).open_editor_app(std::string(text));
    return 0;
  }
  const std::string message = fmt::format(
      "Velmor could not start the editor on {}:{}: {}. Something else is using that port; close "
      "it, or start Velmor with `velmor serve --tray --port <another>`.",
      bind, port, system_error);
  shell.show_message_box(message);
  return Error(message);
}

void write_instance_url_file(DesktopShell& shell, std::uint16_t port, std::string_view url) {
  (void)write_file_atomic(instance_url_file(shell, port), url);
}

void start_tray(DesktopShell& shell, const std::string& editor_url, std::uint16_t port,
                std::string_view local_address) {
  write_instance_url_file(shell, port, editor_url);
  // The thread is detached and holds `shell` by reference, so the shell must outlive it. The
  // address and tooltip are copied in, as the caller's strings may be gone by the time it runs.
  std::thread([&shell, editor_url, tooltip = tray_tooltip(local_address)] {
    Tray tray(shell);
    tray.run(editor_url, tooltip);
  }).detach();
}

}  // namespace velmor::desktop
