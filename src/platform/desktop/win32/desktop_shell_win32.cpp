// The desktop shell of Windows: the hidden tray window with the icon and its menu, the message
// loop, finding windows, the shell's open, the message box and ending the program's process tree.
#ifdef _WIN32

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "editor_window_win32.hpp"
#include "os/file_system.hpp"
#include "platform/desktop/browser_control.hpp"
#include "platform/desktop/desktop_shell.hpp"
#include "platform/desktop/tray_rules.hpp"
#include "process_tree_win32.hpp"

namespace velmor::desktop {
namespace {

using win32::narrow;
using win32::wide;

// Keeps one hidden window per tray process and routes what reaches it to the callback given to
// create_tray_window. Window procedures are free functions, so the window handle, registered
// message numbers and callback sit in file-level variables shared by the shell's methods. A
// starting program registers its messages and creates the window before add_icon and
// run_message_loop, since the icon is bound to that window and the loop compares against those
// numbers. A second process reaches the first through signal_running_tray, which finds the window
// by class and title and posts the registered message.
constexpr wchar_t kTrayClass[] = L"VelmorTray";
constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;
// Menu ids start at 1 because TrackPopupMenu returns 0 when the menu is dismissed without a
// choice.
constexpr UINT_PTR kMenuOpen = 1;
constexpr UINT_PTR kMenuClose = 2;

// Set once on the tray thread before its message loop, read by the window procedure.
HWND tray_window = nullptr;
// Zero means not registered. The system gives the same number to each process that registers the
// same string, which is how another process can address this tray.
UINT open_editor_message = 0;
UINT taskbar_created_message = 0;
std::function<void(TrayEvent)> tray_events;

// Runs inside DispatchMessageW on the tray thread, so the callback holds up the message loop until
// it returns. For the icon's message the low word of lparam is the mouse event: a right button
// release is told apart, the rest is reported as IconOtherEvent.
LRESULT CALLBACK tray_menu(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kIconMessage) {
    if (tray_events) {
      tray_events(LOWORD(lparam) == WM_RBUTTONUP ? TrayEvent::IconRightButtonUp
                                                 : TrayEvent::IconOtherEvent);
    }
    return 0;
  }
  // The zero test matters: show_tray_menu posts WM_NULL, which is 0, and an unregistered number
  // would match it and open the editor.
  if (open_editor_message != 0 && message == open_editor_message) {
    if (tray_events) tray_events(TrayEvent::OpenEditorMessage);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// SW_RESTORE would also shrink a maximised window to its normal size, so it is used on minimised
// windows alone.
void restore_and_raise(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

// The pair hWnd and uID identifies the icon to the system; remove_icon must pass the same pair.
// create_tray_window has to run first, or the icon has no window to report to.
NOTIFYICONDATAW icon_data(const std::u16string& tooltip) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray_window;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = win32::program_icon(GetSystemMetrics(SM_CXSMICON));
  // Longer text is cut to kTooltipUnits. That constant must stay below the length of szTip,
  // because the terminating zero is written at index units.
  const std::size_t units = (std::min)(tooltip.size(), kTooltipUnits);
  for (std::size_t i = 0; i < units; ++i) data.szTip[i] = static_cast<wchar_t>(tooltip[i]);
  data.szTip[units] = 0;
  return data;
}

class Win32DesktopShell final : public DesktopShell {
 public:
  // Has to run before the process makes its first window, as the DPI mode cannot be changed freely
  // afterwards.
  void use_per_monitor_dpi() override {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  }

  bool create_tray_window(const std::string& name,
                          std::function<void(TrayEvent)> on_event) override {
    // Stored before the window exists, so the window procedure has the callback from its first
    // message.
    tray_events = std::move(on_event);
    // What the tray's program starts from here on is what "Close editor" ends.
    win32::contain_this_process_tree();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = tray_menu;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kTrayClass;
    RegisterClassW(&window_class);
    // A style of 0 leaves the window invisible, yet it is top-level rather than message-only:
    // FindWindowW can find it by title and broadcasts such as TaskbarCreated reach it.
    tray_window = CreateWindowExW(0, kTrayClass, wide(name).c_str(), 0, 0, 0, 0, 0, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    return tray_window != nullptr;
  }

  void register_open_editor_message() override {
    open_editor_message = RegisterWindowMessageW(L"VelmorOpenEditor");
  }

  bool open_editor_window(const std::string& url, std::function<void()> quit) override {
    return win32::editor_window_open(url, std::move(quit), system_browser_runtime());
  }

  void add_icon(const std::u16string& tooltip) override {
    NOTIFYICONDATAW data = icon_data(tooltip);
    Shell_NotifyIconW(NIM_ADD, &data);
  }

  void remove_icon() override {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray_window;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }

  void register_taskbar_created() override {
    taskbar_created_message = RegisterWindowMessageW(L"TaskbarCreated");
  }

  // Passing no window to GetMessageW serves all windows of this thread, the editor and page
  // windows included. The loop ends on WM_QUIT, which returns 0, and on an error, which returns
  // -1.
  void run_message_loop(const std::function<void()>& taskbar_created) override {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (taskbar_created_message != 0 && message.message == taskbar_created_message) {
        // Explorer announces a new taskbar with this message; icons added earlier are gone by
        // then, so the callback is the place to add the icon again.
        taskbar_created();
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  MenuChoice show_tray_menu() override {
    const HMENU menu = CreatePopupMenu();
    if (menu == nullptr) return MenuChoice::None;
    AppendMenuW(menu, MF_STRING, kMenuOpen, L"Open editor");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kMenuClose, L"Close editor");
    SetMenuDefaultItem(menu, kMenuOpen, FALSE);
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the foreground, the popup menu would stay open when the user clicks elsewhere. The
    // WM_NULL posted after the menu closes belongs to the same known arrangement.
    SetForegroundWindow(tray_window);
    AllowSetForegroundWindow(ASFW_ANY);
    // TPM_RETURNCMD makes the call block and return the chosen id, and TPM_NONOTIFY suppresses the
    // menu's notifications to the tray window, so tray_menu needs no WM_COMMAND case.
    const UINT_PTR chosen =
        static_cast<UINT_PTR>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                             cursor.x, cursor.y, 0, tray_window, nullptr));
    PostMessageW(tray_window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen == kMenuOpen) return MenuChoice::OpenEditor;
    if (chosen == kMenuClose) return MenuChoice::CloseEditor;
    return MenuChoice::None;
  }

  bool bring_editor_window_forward() override {
    const std::optional<HWND> window = win32::editor_window();
    if (!window) return false;
    restore_and_raise(*window);
    return true;
  }

  std::vector<TopWindow> visible_top_windows() override {
    std::vector<TopWindow> found;
    // The lambda captures nothing, as it must convert to a plain callback; the vector travels
    // through the LPARAM. It returns TRUE for skipped windows too, because FALSE would stop the
    // enumeration.
    EnumWindows(
        [](HWND window, LPARAM into) -> BOOL {
          if (!IsWindowVisible(window)) return TRUE;
          wchar_t title[512] = {};
          // Titles are cut at 511 units plus the terminator. A window without a title is still
          // listed, with an empty string.
          const int length = GetWindowTextW(window, title, 512);
          auto* list = reinterpret_cast<std::vector<TopWindow>*>(into);
          list->push_back(TopWindow{reinterpret_cast<WindowHandle>(window),
                                    std::u16string(title, title + (std::max)(length, 0))});
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
  }

  void bring_window_forward(WindowHandle window) override {
    restore_and_raise(reinterpret_cast<HWND>(window));
  }

  std::optional<std::string> environment(const char* name) override {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return narrow(value);
  }

  bool file_exists(const std::string& path) override {
    std::error_code error;
    return os::exists(std::filesystem::path(wide(path)), error);
  }

  bool shell_open(const std::string& target,
                  const std::optional<std::string>& parameters) override {
    return win32::shell_open(
        wide(target), parameters ? std::optional<std::wstring>(wide(*parameters)) : std::nullopt);
  }

  void show_message_box(const std::string& text) override {
    MessageBoxW(nullptr, wide(text).c_str(), L"Velmor", MB_ICONERROR);
  }

  std::filesystem::path temporary_folder() override {
    std::error_code error;
    // On failure the standard library returns an empty path here instead of throwing.
    return std::filesystem::temp_directory_path(error);
  }

  void save_window_placement() override { win32::save_window_placement(); }

  bool signal_running_tray(std::uint16_t port) override {
    // The title is derived from the port, so trays serving different ports are told apart although
    // they share a window class.
    const HWND running = FindWindowW(kTrayClass, wide(tray_window_name(port)).c_str());
    if (running == nullptr) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(running, &process);
    // The running tray is in the background and could not raise its window by itself; this process
    // passes on its right to do so before posting.
    AllowSetForegroundWindow(process);
    // True means the message was queued, not that the editor has opened.
    return PostMessageW(running, RegisterWindowMessageW(L"VelmorOpenEditor"), 0, 0) != FALSE;
  }

  // Leaves the calling process alive; exit_process is the separate step that ends it.
  void end_process_tree() override { win32::end_this_process_tree(); }

  void exit_process(int code) override { ExitProcess(static_cast<UINT>(code)); }
};

}  // namespace

DesktopShell& system_desktop_shell() {
  static Win32DesktopShell shell;
  return shell;
}

}  // namespace velmor::desktop

#endif
