// The editor window on Windows: a top-level window without a system title bar (the web client's
// top bar is the title bar) hosting the web client in the embedded browser, with the close protocol
// that lets the page ask about unsaved changes, and plain page windows for the links it opens.
#ifdef _WIN32

#include "editor_window_win32.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/desktop/close_protocol.hpp"
#include "platform/desktop/tray_rules.hpp"
#include "platform/desktop/window_messages.hpp"
#include "platform/desktop/window_placement.hpp"

namespace velmor::desktop::win32 {
namespace {

// Builds the editor in stages: editor_window_open shows a bare window and asks for a browser
// environment, on_environment asks for a controller, and on_editor_controller wires the page and
// navigates. Each stage is a callback that may come later, so it looks the editor state up again.
// That state is thread-local, so the callbacks and window procedures must run on the thread that
// opened the window. Window messages and page messages both feed the CloseProtocol, and carry_out
// performs the action it answers with. Links open page windows that borrow the editor's
// environment but have their own controllers.
constexpr wchar_t kEditorClass[] = L"VelmorEditor";
constexpr wchar_t kPageClass[] = L"VelmorPage";
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
// #ifndef sees macros only. Where the header declares the name as an enumerator, this constant is
// declared as well and hides it inside the namespace.
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
#endif

// Made right after the window, with the browser pointers still empty. controller and webview are
// set together in on_editor_controller, so code that runs earlier must test them.
struct EditorState {
  HWND window = nullptr;
  std::function<void()> quit;
  std::shared_ptr<BrowserEnvironment> environment;
  std::shared_ptr<BrowserController> controller;
  std::shared_ptr<BrowserView> webview;
  Rgb page_colour = kStartingPageColour;
  CloseProtocol close;
  // What editor_resized last told the page, kept so that a drag that resizes the window does not
  // post the same state over and over.
  bool last_maximised_sent = false;
};

// The entry is added before the controller is requested and removed in WM_DESTROY. A null
// controller means the browser has not answered yet.
struct PageWindow {
  HWND window = nullptr;
  std::shared_ptr<BrowserController> controller;
};

// The editor window and the page windows of one thread.
struct ThreadWindows {
  std::unique_ptr<EditorState> editor;
  std::vector<PageWindow> pages;
};

// A thread-local pointer, not a thread-local object: when a thread ends, MinGW-w64 runs the
// destructors of thread-local objects after their storage is gone. The windows' thread lives as
// long as the program, so what it points to is never freed.
thread_local ThreadWindows* thread_windows_made = nullptr;

ThreadWindows& thread_windows() {
  if (thread_windows_made == nullptr) thread_windows_made = new ThreadWindows;
  return *thread_windows_made;
}

std::unique_ptr<EditorState>& editor_state() {
  return thread_windows().editor;
}

std::vector<PageWindow>& page_windows() {
  return thread_windows().pages;
}

std::optional<std::string> environment_value(const char* name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return narrow(value);
}

WindowHandle handle_of(HWND window) {
  return reinterpret_cast<WindowHandle>(window);
}

BrowserBounds bounds_of(const RECT& rectangle) {
  return BrowserBounds{rectangle.left, rectangle.top, rectangle.right, rectangle.bottom};
}

// The attribute is read as a four-byte BOOL, hence the conversion from bool.
void set_dark_frame(HWND window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value);
}

// Sets the height of the strip above the web view and also the zone in editor_hit_test; the two
// must agree, or part of the strip would not resize. The minimum of 1 keeps the strip from
// vanishing.
int frame_thickness(HWND window) {
  return (std::max)(1, GetSystemMetricsForDpi(SM_CYFRAME, GetDpiForWindow(window)));
}

// Returns a shared copy, so the controller outlives the caller's use of it even if the state
// changes during a browser call.
std::shared_ptr<BrowserController> editor_controller() {
  return editor_state() ? editor_state()->controller : nullptr;
}

// Messages sent before the web view is ready are dropped, not queued.
void post_to_page(const std::string& json) {
  if (!editor_state() || !editor_state()->webview) return;
  const std::shared_ptr<BrowserView> webview = editor_state()->webview;
  webview->post_json(json);
}

// For a restored window with a client area of 1440 by 900 and a frame of 4, the view gets left 0,
// top 4, right 1440, bottom 900. Maximised, it starts at top 0, since there is no edge to drag.
void fit_editor_webview() {
  const std::shared_ptr<BrowserController> controller = editor_controller();
  if (!controller) return;
  const HWND window = editor_state()->window;
  RECT bounds{};
  GetClientRect(window, &bounds);
  // The strip above the web view stays the window's own, for resizing from the top edge.
  if (!IsZoomed(window)) bounds.top += frame_thickness(window);
  controller->set_bounds(bounds_of(bounds));
}

void fit_page_webview(HWND window, BrowserController& controller) {
  RECT bounds{};
  GetClientRect(window, &bounds);
  controller.set_bounds(bounds_of(bounds));
}

void post_state(bool maximised) {
  post_to_page(state_message(maximised));
}

void run_quit() {
  if (!editor_state()) return;
  // A copy is called, so the function object stays alive if the editor state is replaced while it
  // runs.
  const std::function<void()> quit = editor_state()->quit;
  if (quit) quit();
}

// Does what the CloseProtocol decided and decides nothing itself. Callers pass the protocol's
// answer straight in, so its state and the timer stay in step.
void carry_out(CloseAction action) {
  if (!editor_state()) return;
  const HWND window = editor_state()->window;
  switch (action) {
    case CloseAction::TellPageAndWait:
      post_to_page(closing_message());
      // The timer bounds the wait for a page that is hung or not loaded. Setting it again with the
      // same id restarts it rather than adding a second one.
      SetTimer(window, kCloseTimerId, kCloseTimerMilliseconds, nullptr);
      break;
    case CloseAction::StopWaiting:
      KillTimer(window, kCloseTimerId);
      break;
    case CloseAction::Quit:
      run_quit();
      break;
    case CloseAction::Nothing:
      break;
  }
}

// Text that does not parse as a known message is ignored. The handler runs inside a browser
// callback on the window's thread.
void on_page_message(const std::string& text) {
  if (!editor_state()) return;
  const std::optional<PageMessage> message = parse_page_message(text);
  if (!message) return;
  const HWND window = editor_state()->window;
  if (std::holds_alternative<page_message::Minimise>(*message)) {
    ShowWindow(window, SW_MINIMIZE);
  } else if (std::holds_alternative<page_message::Maximise>(*message)) {
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_SHOWMAXIMIZED);
  } else if (std::holds_alternative<page_message::Close>(*message)) {
    // Posted, not sent, so closing starts after this callback has returned and takes the same
    // WM_CLOSE path as a close from the system.
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (std::holds_alternative<page_message::Asking>(*message)) {
    carry_out(editor_state()->close.page_asking());
  } else if (std::holds_alternative<page_message::Quit>(*message)) {
    carry_out(editor_state()->close.page_quit());
  } else if (const auto* colour = std::get_if<page_message::Colour>(&*message)) {
    editor_state()->page_colour = colour->value;
    editor_state()->close.page_reported_colour();
    set_dark_frame(window, is_dark_colour(colour->value));
    // The strip above the web view is painted by the window itself and would otherwise keep the
    // old colour.
    InvalidateRect(window, nullptr, TRUE);
    // A window restored as maximised gets its WM_SIZE before the controller exists, when
    // editor_resized returns early. Posting the state here lets the page learn it anyway.
    post_state(IsZoomed(window) != FALSE);
  }
}

void open_page_window(const std::string& address);

// A link that asks for a new window: web pages in a page window of ours, anything else to the
// system's handler.
void on_new_window(NewWindowRequest& request) {
  // Set for both branches, because each of them opens the address itself.
  request.handled = true;
  if (opens_in_page_window(request.address) && editor_state() && editor_state()->environment) {
    open_page_window(request.address);
  } else {
    shell_open(wide(request.address), std::nullopt);
  }
}

std::vector<PageWindow>::iterator page_window_entry(HWND window) {
  return std::find_if(page_windows().begin(), page_windows().end(),
                      [window](const PageWindow& page) { return page.window == window; });
}

void on_page_controller(HWND window, const std::string& address,
                        const std::shared_ptr<BrowserController>& created) {
  // Looked up by handle because the vector may have grown or shrunk since the request, which would
  // make a stored iterator or pointer invalid.
  const auto entry = page_window_entry(window);
  if (entry == page_windows().end()) {
    created->close();  // the window was closed meanwhile
    return;
  }
  const std::shared_ptr<BrowserView> webview = created->view();
  if (!webview) return;
  webview->on_title_changed([window](const std::string& title) {
    // The temporary wide string lives until the end of the full expression, so its pointer is
    // valid for the whole call.
    SetWindowTextW(window, title.empty() ? L"Velmor" : wide(title).c_str());
  });
  webview->on_new_window(on_new_window);
  entry->controller = created;
  // Earlier WM_SIZE messages found no controller and did nothing, so the first fit has to be made
  // here.
  fit_page_webview(window, *created);
  webview->navigate(address);
  created->move_focus();
}

void open_page_window(const std::string& address) {
  const UINT dpi = GetDpiForSystem();
  const PixelSize size = scaled_size(PixelSize{1100, 820}, dpi);
  const HWND window = CreateWindowExW(0, kPageClass, L"Velmor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                      CW_USEDEFAULT, size.width, size.height, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    shell_open(wide(address), std::nullopt);
    return;
  }
  set_dark_frame(
      window, is_dark_colour(editor_state() ? editor_state()->page_colour : kStartingPageColour));
  // Must come before create_controller: on_page_controller takes a missing entry to mean the
  // window was closed, and closes the new controller.
  page_windows().push_back(PageWindow{window, nullptr});
  ShowWindow(window, SW_SHOWNORMAL);
  const std::shared_ptr<BrowserEnvironment> environment = editor_state()->environment;
  // The callback may run after this function has returned, so it captures the handle and the
  // address by value.
  const bool started = environment->create_controller(
      handle_of(window), [window, address](const std::shared_ptr<BrowserController>& created) {
        on_page_controller(window, address, created);
      });
  if (!started) {
    // DestroyWindow sends WM_DESTROY, where page_wnd_proc removes the entry; erasing it here as
    // well would be a second removal.
    DestroyWindow(window);
    shell_open(wide(address), std::nullopt);
  }
}

void on_editor_controller(const std::string& address,
                          const std::shared_ptr<BrowserController>& created) {
  if (!editor_state()) return;
  // Shown by the view until the page paints its own background.
  created->set_background(Rgb{0x11, 0x12, 0x11});
  const std::shared_ptr<BrowserView> webview = created->view();
  if (!webview) return;
  // A setting the runtime lacks is skipped.
  webview->set_setting(BrowserSetting::StatusBar, false);
  webview->set_setting(BrowserSetting::ZoomControl, false);
  webview->set_setting(BrowserSetting::BrowserAcceleratorKeys, false);
  webview->set_setting(BrowserSetting::NonClientRegionSupport, true);
  // Both handlers are required. Without them the controller is not stored and nothing is loaded,
  // because the page could neither take part in closing nor have its links handled here.
  if (!webview->on_web_message(on_page_message) || !webview->on_new_window(on_new_window)) {
    return;  // the window stays without content
  }
  webview->on_context_menu([](ContextMenuRequest& request) {
    // The browser's own menu only over fields that can be edited.
    if (!request.editable) request.handled = true;
  });
  if (!editor_state()) return;
  // Stored before navigate, so the first message from the page already finds a web view to answer
  // through.
  editor_state()->controller = created;
  editor_state()->webview = webview;
  editor_state()->close.webview_ready();
  fit_editor_webview();
  webview->navigate(address);
  created->move_focus();
}

void on_environment(const std::string& address, HWND window,
                    const std::shared_ptr<BrowserEnvironment>& environment) {
  if (!editor_state()) return;
  editor_state()->environment = environment;
  environment->create_controller(handle_of(window),
                                 [address](const std::shared_ptr<BrowserController>& created) {
                                   on_editor_controller(address, created);
                                 });
}

// A window moved to a monitor of another DPI takes the rectangle the system suggests.
void take_suggested_rectangle(HWND window, LPARAM lparam) {
  // For WM_DPICHANGED, lparam points to a rectangle in screen coordinates that already fits the
  // new DPI.
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT editor_calc_size(HWND window, WPARAM wparam, LPARAM lparam) {
  auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
  // On entry the first rectangle is the proposed window, and DefWindowProcW turns it into the
  // client area. With a top of 100 that the default moves to 131, putting 100 back gives the
  // caption's space to the client, while the sides and bottom keep their system frame.
  const LONG top = sizes->rgrc[0].top;
  const LRESULT answer = DefWindowProcW(window, WM_NCCALCSIZE, wparam, lparam);
  sizes->rgrc[0].top = top;  // no caption and no top border
  // A maximised window reaches past the monitor by its frame. With a frame of 4 and a padding of
  // 4, a top of -8 becomes 0, so the page's top bar is not cut off.
  if (IsZoomed(window)) {
    const UINT dpi = GetDpiForWindow(window);
    sizes->rgrc[0].top +=
        GetSystemMetricsForDpi(SM_CYFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  }
  return answer;
}

// The strip along the top edge, which has no system frame, resizes the window.
LRESULT editor_hit_test(HWND window, WPARAM wparam, LPARAM lparam) {
  // The default answer already covers the sides and the bottom, so only points it calls client
  // area are examined further.
  const LRESULT answer = DefWindowProcW(window, WM_NCHITTEST, wparam, lparam);
  if (answer != HTCLIENT || IsZoomed(window)) return answer;
  // Screen coordinates are signed 16-bit values: on a monitor left of the primary one, x can be
  // -100, which LOWORD alone would read as 65436.
  const POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
  RECT frame{};
  GetWindowRect(window, &frame);
  if (point.y - frame.top >= frame_thickness(window)) return answer;
  // With SM_CXFRAME at 4 a corner is 8 pixels wide. Offsets 0 to 7 from the left give HTTOPLEFT;
  // with a right edge of 1000, x from 992 to 999 gives HTTOPRIGHT. The right edge is exclusive,
  // hence <= there and < on the left.
  const int corner = 2 * GetSystemMetricsForDpi(SM_CXFRAME, GetDpiForWindow(window));
  if (point.x - frame.left < corner) return HTTOPLEFT;
  if (frame.right - point.x <= corner) return HTTOPRIGHT;
  return HTTOP;
}

void editor_resized(HWND window, WPARAM wparam) {
  const std::shared_ptr<BrowserController> controller = editor_controller();
  if (!controller) return;
  // Hiding the view while minimised lets the browser stop rendering. The return that follows keeps
  // the view from being fitted to an empty client area.
  controller->set_visible(wparam != SIZE_MINIMIZED);
  if (wparam == SIZE_MINIMIZED) return;
  fit_editor_webview();
  if (!editor_state()) return;
  const bool maximised = IsZoomed(window) != FALSE;
  if (maximised != editor_state()->last_maximised_sent) {
    editor_state()->last_maximised_sent = maximised;
    post_state(maximised);
  }
}

// Falls back to the starting colour when a paint arrives before the state exists. BeginPaint also
// validates the region; without it the system would keep sending WM_PAINT.
void paint_page_colour(HWND window) {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(window, &paint);
  const Rgb colour = editor_state() ? editor_state()->page_colour : kStartingPageColour;
  const HBRUSH brush = CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
  FillRect(dc, &paint.rcPaint, brush);
  DeleteObject(brush);
  EndPaint(window, &paint);
}

LRESULT CALLBACK editor_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      if (const std::shared_ptr<BrowserController> controller = editor_controller()) {
        // The browser places its popups by screen position and has to be told when its parent
        // window moves.
        controller->notify_position_changed();
      }
      break;
    case WM_SIZE:
      editor_resized(window, wparam);
      return 0;
    case WM_SETFOCUS:
      if (const std::shared_ptr<BrowserController> controller = editor_controller()) {
        controller->move_focus();
      }
      return 0;
    case WM_PAINT:
      paint_page_colour(window);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased, which avoids a flash before WM_PAINT fills it with the
      // page's colour.
      return 1;
    case WM_CLOSE:
      // Does not reach DefWindowProcW, which would destroy the window at once; the protocol first
      // gives the page its chance to ask.
      if (editor_state()) carry_out(editor_state()->close.close_requested());
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // Sent during window creation too, so this case relies on the window handle alone and not on
      // the editor state.
      const PixelSize least = editor_minimum_size(GetDpiForWindow(window));
      info->ptMinTrackSize.x = least.width;
      info->ptMinTrackSize.y = least.height;
      return 0;
    }
    case WM_NCCALCSIZE:
      // With FALSE, lparam points to a single RECT and not to NCCALCSIZE_PARAMS, so
      // editor_calc_size must not read it.
      if (wparam == TRUE) return editor_calc_size(window, wparam, lparam);
      break;
    case WM_NCHITTEST:
      return editor_hit_test(window, wparam, lparam);
    case WM_TIMER:
      if (wparam == kCloseTimerId && editor_state()) {
        // System timers repeat, so it is stopped before acting to make the timeout fire once per
        // request.
        KillTimer(window, kCloseTimerId);
        carry_out(editor_state()->close.timer_fired());
        return 0;
      }
      break;
    case WM_DPICHANGED:
      take_suggested_rectangle(window, lparam);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK page_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto entry = page_window_entry(window);
  // This copy keeps the controller alive in WM_DESTROY, where its entry is erased before close is
  // called on it.
  const std::shared_ptr<BrowserController> controller =
      entry == page_windows().end() ? nullptr : entry->controller;
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      if (controller) controller->notify_position_changed();
      break;
    case WM_SIZE:
      if (controller) {
        controller->set_visible(wparam != SIZE_MINIMIZED);
        fit_page_webview(window, *controller);
      }
      return 0;
    case WM_SETFOCUS:
      if (controller) controller->move_focus();
      return 0;
    case WM_DPICHANGED:
      take_suggested_rectangle(window, lparam);
      return 0;
    case WM_DESTROY:
      // With the entry gone, a controller that arrives later is recognised as orphaned by
      // on_page_controller and closed there.
      if (entry != page_windows().end()) page_windows().erase(entry);
      if (controller) controller->close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// A class left from an earlier call counts as success, so opening the editor again in the same
// process does not fail here.
bool register_class(const wchar_t* name, WNDPROC procedure, HINSTANCE instance, HICON large,
                    HICON small) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  // IDC_ARROW, as the wide call takes it whether or not UNICODE is defined.
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  window_class.hbrBackground = nullptr;
  window_class.hIcon = large;
  window_class.hIconSm = small;
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Given to read_window_placement as its test. DEFAULTTONULL makes the lookup fail for a rectangle
// that touches no monitor, for instance after a screen was unplugged.
bool on_a_monitor(const WindowPlacement& place) {
  const RECT rectangle{place.left, place.top, place.right, place.bottom};
  return MonitorFromRect(&rectangle, MONITOR_DEFAULTTONULL) != nullptr;
}

void restore_saved_place(HWND window, const std::optional<std::string>& local_app_data) {
  bool placed = false;
  if (const std::optional<std::filesystem::path> file = window_placement_path(local_app_data)) {
    if (const std::optional<WindowPlacement> saved = read_window_placement(*file, on_a_monitor)) {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof placement;
      placement.showCmd = saved->maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
      placement.rcNormalPosition = RECT{saved->left, saved->top, saved->right, saved->bottom};
      // SetWindowPlacement also shows the window, so ShowWindow is needed just when there was no
      // usable saved place.
      placed = SetWindowPlacement(window, &placement) != FALSE;
    }
  }
  if (!placed) ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
}

std::filesystem::path browser_user_data(const std::optional<std::string>& local_app_data) {
  if (local_app_data) return std::filesystem::path(wide(*local_app_data)) / L"velmor" / L"webview";
  std::error_code error;
  return std::filesystem::temp_directory_path(error) / L"velmor-webview";
}

}  // namespace

std::optional<HWND> editor_window() {
  if (!editor_state()) return std::nullopt;
  return editor_state()->window;
}

void save_window_placement() {
  if (!editor_state()) return;
  const std::optional<std::filesystem::path> file =
      window_placement_path(environment_value("LOCALAPPDATA"));
  if (!file) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(editor_state()->window, &placement)) return;
  // The normal rectangle is the restored size even while the window is maximised.
  // restore_saved_place hands it back to the same field, so both sides use the same coordinates.
  const RECT& normal = placement.rcNormalPosition;
  write_window_placement(*file,
                         WindowPlacement{normal.left, normal.top, normal.right, normal.bottom,
                                         placement.showCmd == SW_SHOWMAXIMIZED});
}

bool editor_window_open(const std::string& url, std::function<void()> quit,
                        BrowserRuntime& runtime) {
  // Checked before anything is created, so the caller can fall back with nothing to undo.
  if (!runtime.version()) return false;
  // COM already initialised in this mode on the thread reports S_FALSE, which FAILED does not
  // treat as an error.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return false;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return false;

  const UINT system_dpi = GetDpiForSystem();
  const HICON large = program_icon(GetSystemMetricsForDpi(SM_CXICON, system_dpi));
  const HICON small = program_icon(GetSystemMetricsForDpi(SM_CXSMICON, system_dpi));
  if (!register_class(kEditorClass, editor_wnd_proc, instance, large, small) ||
      !register_class(kPageClass, page_wnd_proc, instance, large, small)) {
    return false;
  }
  const PixelSize size = scaled_size(PixelSize{1440, 900}, system_dpi);
  const HWND window =
      CreateWindowExW(0, kEditorClass, L"Velmor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      size.width, size.height, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return false;

  // Comes after CreateWindowExW, so messages sent during creation find no state; the window
  // procedure's cases allow for that.
  editor_state() = std::make_unique<EditorState>();
  editor_state()->window = window;
  editor_state()->quit = std::move(quit);

  set_dark_frame(window, true);
  // The window was created with the standard frame, as WM_NCCALCSIZE comes with FALSE at that
  // point. SWP_FRAMECHANGED forces a new calculation with TRUE, which removes the caption through
  // editor_calc_size.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);

  const std::optional<std::string> local_app_data = environment_value("LOCALAPPDATA");
  restore_saved_place(window, local_app_data);

  runtime.create_environment(browser_user_data(local_app_data),
                             [url, window](const std::shared_ptr<BrowserEnvironment>& environment) {
                               on_environment(url, window, environment);
                             });
  // True means the window is up and the browser was asked for; the page itself loads later,
  // through the callbacks.
  return true;
}

}  // namespace velmor::desktop::win32

#endif
