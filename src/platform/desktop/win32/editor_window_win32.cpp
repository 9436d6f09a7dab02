// The editor window on Windows: a top-level window without a system title bar (the web client's
// top bar is the title bar) hosting the web client in WebView2, with the close protocol that lets
// the page ask about unsaved changes, and plain page windows for the links it opens.
#ifdef _WIN32

#include "editor_window_win32.hpp"

#include <dwmapi.h>
#include <wrl.h>

#include <WebView2.h>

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

using Microsoft::WRL::Callback;
using Microsoft::WRL::ComPtr;

constexpr wchar_t kEditorClass[] = L"VelmorEditor";
constexpr wchar_t kPageClass[] = L"VelmorPage";
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
#endif

struct EditorState {
  HWND window = nullptr;
  std::function<void()> quit;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> webview;
  Rgb page_colour = kStartingPageColour;
  CloseProtocol close;
  bool last_maximised_sent = false;
};

struct PageWindow {
  HWND window = nullptr;
  ComPtr<ICoreWebView2Controller> controller;
};

thread_local std::unique_ptr<EditorState> editor_state;
thread_local std::vector<PageWindow> page_windows;

std::optional<std::string> environment_value(const char* name) {
  const wchar_t* value = _wgetenv(wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return narrow(value);
}

void set_dark_frame(HWND window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &value, sizeof value);
}

int frame_thickness(HWND window) {
  return (std::max)(1, GetSystemMetricsForDpi(SM_CYFRAME, GetDpiForWindow(window)));
}

void post_to_page(const std::string& json) {
  if (!editor_state || !editor_state->webview) return;
  const ComPtr<ICoreWebView2> webview = editor_state->webview;
  webview->PostWebMessageAsJson(wide(json).c_str());
}

void fit_editor_webview() {
  if (!editor_state || !editor_state->controller) return;
  const HWND window = editor_state->window;
  const ComPtr<ICoreWebView2Controller> controller = editor_state->controller;
  RECT bounds{};
  GetClientRect(window, &bounds);
  // The strip above the web view stays the window's own, for resizing from the top edge.
  if (!IsZoomed(window)) bounds.top += frame_thickness(window);
  controller->put_Bounds(bounds);
}

void fit_page_webview(HWND window, ICoreWebView2Controller* controller) {
  RECT bounds{};
  GetClientRect(window, &bounds);
  controller->put_Bounds(bounds);
}

void post_state(bool maximised) {
  post_to_page(state_message(maximised));
}

void run_quit() {
  if (!editor_state) return;
  const std::function<void()> quit = editor_state->quit;
  if (quit) quit();
}

void carry_out(CloseAction action) {
  if (!editor_state) return;
  const HWND window = editor_state->window;
  switch (action) {
    case CloseAction::TellPageAndWait:
      post_to_page(closing_message());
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

void on_page_message(const std::string& text) {
  if (!editor_state) return;
  const std::optional<PageMessage> message = parse_page_message(text);
  if (!message) return;
  const HWND window = editor_state->window;
  if (std::holds_alternative<page_message::Minimise>(*message)) {
    ShowWindow(window, SW_MINIMIZE);
  } else if (std::holds_alternative<page_message::Maximise>(*message)) {
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_SHOWMAXIMIZED);
  } else if (std::holds_alternative<page_message::Close>(*message)) {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (std::holds_alternative<page_message::Asking>(*message)) {
    carry_out(editor_state->close.page_asking());
  } else if (std::holds_alternative<page_message::Quit>(*message)) {
    carry_out(editor_state->close.page_quit());
  } else if (const auto* colour = std::get_if<page_message::Colour>(&*message)) {
    editor_state->page_colour = colour->value;
    editor_state->close.page_reported_colour();
    set_dark_frame(window, is_dark_colour(colour->value));
    InvalidateRect(window, nullptr, TRUE);
    post_state(IsZoomed(window) != FALSE);
  }
}

void open_page_window(const std::wstring& address);

// A link that asks for a new window: web pages in a page window of ours, anything else to the
// system's handler.
HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri)) || uri == nullptr) return S_OK;
  const std::wstring address = uri;
  CoTaskMemFree(uri);
  args->put_Handled(TRUE);
  if (opens_in_page_window(narrow(address.c_str())) && editor_state && editor_state->environment) {
    open_page_window(address);
  } else {
    shell_open(address, std::nullopt);
  }
  return S_OK;
}

void on_page_controller(HWND window, const std::wstring& address,
                        ICoreWebView2Controller* created) {
  const auto entry =
      std::find_if(page_windows.begin(), page_windows.end(),
                   [window](const PageWindow& page) { return page.window == window; });
  if (entry == page_windows.end()) {
    created->Close();  // the window was closed meanwhile
    return;
  }
  ComPtr<ICoreWebView2> webview;
  if (FAILED(created->get_CoreWebView2(&webview))) return;
  EventRegistrationToken token{};
  webview->add_DocumentTitleChanged(
      Callback<ICoreWebView2DocumentTitleChangedEventHandler>([window](ICoreWebView2* sender,
                                                                       IUnknown*) -> HRESULT {
        LPWSTR title = nullptr;
        if (SUCCEEDED(sender->get_DocumentTitle(&title)) && title != nullptr) {
          SetWindowTextW(window, title[0] == 0 ? L"Velmor" : title);
          CoTaskMemFree(title);
        }
        return S_OK;
      }).Get(),
      &token);
  webview->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            return on_new_window(args);
          })
          .Get(),
      &token);
  entry->controller = created;
  fit_page_webview(window, created);
  webview->Navigate(address.c_str());
  created->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void open_page_window(const std::wstring& address) {
  const UINT dpi = GetDpiForSystem();
  const PixelSize size = scaled_size(PixelSize{1100, 820}, dpi);
  const HWND window = CreateWindowExW(0, kPageClass, L"Velmor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                      CW_USEDEFAULT, size.width, size.height, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    shell_open(address, std::nullopt);
    return;
  }
  set_dark_frame(window,
                 is_dark_colour(editor_state ? editor_state->page_colour : kStartingPageColour));
  page_windows.push_back(PageWindow{window, nullptr});
  ShowWindow(window, SW_SHOWNORMAL);
  const ComPtr<ICoreWebView2Environment> environment = editor_state->environment;
  const HRESULT started = environment->CreateCoreWebView2Controller(
      window, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  [window, address](HRESULT result, ICoreWebView2Controller* created) -> HRESULT {
                    if (SUCCEEDED(result) && created != nullptr) {
                      on_page_controller(window, address, created);
                    }
                    return S_OK;
                  })
                  .Get());
  if (FAILED(started)) {
    DestroyWindow(window);
    shell_open(address, std::nullopt);
  }
}

void on_editor_controller(const std::wstring& address, ICoreWebView2Controller* created) {
  if (!editor_state) return;
  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(created->QueryInterface(IID_PPV_ARGS(&controller2)))) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 0x11, 0x12, 0x11});
  }
  ComPtr<ICoreWebView2> webview;
  if (FAILED(created->get_CoreWebView2(&webview))) return;
  ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview->get_Settings(&settings))) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    ComPtr<ICoreWebView2Settings3> settings3;
    if (SUCCEEDED(settings.As(&settings3))) settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    ComPtr<ICoreWebView2Settings9> settings9;
    if (SUCCEEDED(settings.As(&settings9))) settings9->put_IsNonClientRegionSupportEnabled(TRUE);
  }
  EventRegistrationToken token{};
  if (FAILED(webview->add_WebMessageReceived(
          Callback<ICoreWebView2WebMessageReceivedEventHandler>(
              [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
                LPWSTR text = nullptr;
                if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text != nullptr) {
                  const std::string message = narrow(text);
                  CoTaskMemFree(text);
                  on_page_message(message);
                }
                return S_OK;
              })
              .Get(),
          &token)) ||
      FAILED(webview->add_NewWindowRequested(
          Callback<ICoreWebView2NewWindowRequestedEventHandler>(
              [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
                return on_new_window(args);
              })
              .Get(),
          &token))) {
    return;  // the window stays without content
  }
  ComPtr<ICoreWebView2_11> webview11;
  if (SUCCEEDED(webview.As(&webview11))) {
    webview11->add_ContextMenuRequested(
        Callback<ICoreWebView2ContextMenuRequestedEventHandler>(
            [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
              // The browser's own menu only over fields that can be edited.
              ComPtr<ICoreWebView2ContextMenuTarget> target;
              BOOL editable = FALSE;
              if (SUCCEEDED(args->get_ContextMenuTarget(&target)) &&
                  SUCCEEDED(target->get_IsEditable(&editable)) && !editable) {
                args->put_Handled(TRUE);
              }
              return S_OK;
            })
            .Get(),
        &token);
  }
  editor_state->controller = created;
  editor_state->webview = webview;
  editor_state->close.webview_ready();
  fit_editor_webview();
  webview->Navigate(address.c_str());
  created->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void on_environment(const std::wstring& address, HWND window,
                    ICoreWebView2Environment* environment) {
  if (!editor_state) return;
  editor_state->environment = environment;
  environment->CreateCoreWebView2Controller(
      window, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  [address](HRESULT result, ICoreWebView2Controller* created) -> HRESULT {
                    if (SUCCEEDED(result) && created != nullptr) {
                      on_editor_controller(address, created);
                    }
                    return S_OK;
                  })
                  .Get());
}

// A window moved to a monitor of another DPI takes the rectangle the system suggests.
void take_suggested_rectangle(HWND window, LPARAM lparam) {
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
               suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK editor_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      if (editor_state && editor_state->controller) {
        const ComPtr<ICoreWebView2Controller> controller = editor_state->controller;
        controller->NotifyParentWindowPositionChanged();
      }
      break;
    case WM_SIZE:
      if (editor_state && editor_state->controller) {
        const ComPtr<ICoreWebView2Controller> controller = editor_state->controller;
        controller->put_IsVisible(wparam == SIZE_MINIMIZED ? FALSE : TRUE);
        if (wparam != SIZE_MINIMIZED) {
          fit_editor_webview();
          const bool maximised = IsZoomed(window) != FALSE;
          if (maximised != editor_state->last_maximised_sent) {
            editor_state->last_maximised_sent = maximised;
            post_state(maximised);
          }
        }
      }
      return 0;
    case WM_SETFOCUS:
      if (editor_state && editor_state->controller) {
        const ComPtr<ICoreWebView2Controller> controller = editor_state->controller;
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = BeginPaint(window, &paint);
      const Rgb colour = editor_state ? editor_state->page_colour : kStartingPageColour;
      const HBRUSH brush = CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
      FillRect(dc, &paint.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      if (editor_state) {
        carry_out(editor_state->close.close_requested());
      }
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const PixelSize least = editor_minimum_size(GetDpiForWindow(window));
      info->ptMinTrackSize.x = least.width;
      info->ptMinTrackSize.y = least.height;
      return 0;
    }
    case WM_NCCALCSIZE:
      if (wparam == TRUE) {
        auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        const LONG top = sizes->rgrc[0].top;
        const LRESULT answer = DefWindowProcW(window, message, wparam, lparam);
        sizes->rgrc[0].top = top;  // no caption and no top border
        if (IsZoomed(window)) {
          const UINT dpi = GetDpiForWindow(window);
          sizes->rgrc[0].top += GetSystemMetricsForDpi(SM_CYFRAME, dpi) +
                                GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
        }
        return answer;
      }
      break;
    case WM_NCHITTEST: {
      const LRESULT answer = DefWindowProcW(window, message, wparam, lparam);
      if (answer != HTCLIENT || IsZoomed(window)) return answer;
      POINT point{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      RECT frame{};
      GetWindowRect(window, &frame);
      if (point.y - frame.top >= frame_thickness(window)) return answer;
      const int corner = 2 * GetSystemMetricsForDpi(SM_CXFRAME, GetDpiForWindow(window));
      if (point.x - frame.left < corner) return HTTOPLEFT;
      if (frame.right - point.x <= corner) return HTTOPRIGHT;
      return HTTOP;
    }
    case WM_TIMER:
      if (wparam == kCloseTimerId && editor_state) {
        KillTimer(window, kCloseTimerId);
        carry_out(editor_state->close.timer_fired());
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
  const auto entry =
      std::find_if(page_windows.begin(), page_windows.end(),
                   [window](const PageWindow& page) { return page.window == window; });
  const ComPtr<ICoreWebView2Controller> controller =
      entry == page_windows.end() ? nullptr : entry->controller;
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      if (controller) controller->NotifyParentWindowPositionChanged();
      break;
    case WM_SIZE:
      if (controller) {
        controller->put_IsVisible(wparam == SIZE_MINIMIZED ? FALSE : TRUE);
        fit_page_webview(window, controller.Get());
      }
      return 0;
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_DPICHANGED:
      take_suggested_rectangle(window, lparam);
      return 0;
    case WM_DESTROY:
      if (entry != page_windows.end()) page_windows.erase(entry);
      if (controller) controller->Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class(const wchar_t* name, WNDPROC procedure, HINSTANCE instance, HICON large,
                    HICON small) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = nullptr;
  window_class.hIcon = large;
  window_class.hIconSm = small;
  window_class.lpszClassName = name;
  return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

bool on_a_monitor(const WindowPlacement& place) {
  const RECT rectangle{place.left, place.top, place.right, place.bottom};
  return MonitorFromRect(&rectangle, MONITOR_DEFAULTTONULL) != nullptr;
}

}  // namespace

std::optional<HWND> editor_window() {
  if (!editor_state) return std::nullopt;
  return editor_state->window;
}

void save_window_placement() {
  if (!editor_state) return;
  const std::optional<std::filesystem::path> file =
      window_placement_path(environment_value("LOCALAPPDATA"));
  if (!file) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(editor_state->window, &placement)) return;
  const RECT& normal = placement.rcNormalPosition;
  write_window_placement(*file,
                         WindowPlacement{normal.left, normal.top, normal.right, normal.bottom,
                                         placement.showCmd == SW_SHOWMAXIMIZED});
}

bool editor_window_open(const std::string& url, std::function<void()> quit) {
  LPWSTR version = nullptr;
  if (FAILED(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version)) ||
      version == nullptr) {
    return false;
  }
  CoTaskMemFree(version);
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

  editor_state = std::make_unique<EditorState>();
  editor_state->window = window;
  editor_state->quit = std::move(quit);

  set_dark_frame(window, true);
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);

  const std::optional<std::string> local_app_data = environment_value("LOCALAPPDATA");
  bool placed = false;
  if (const std::optional<std::filesystem::path> file = window_placement_path(local_app_data)) {
    if (const std::optional<WindowPlacement> saved = read_window_placement(*file, on_a_monitor)) {
      WINDOWPLACEMENT placement{};
      placement.length = sizeof placement;
      placement.showCmd = saved->maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
      placement.rcNormalPosition = RECT{saved->left, saved->top, saved->right, saved->bottom};
      placed = SetWindowPlacement(window, &placement) != FALSE;
    }
  }
  if (!placed) ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);

  std::filesystem::path user_data;
  if (local_app_data) {
    user_data = std::filesystem::path(wide(*local_app_data)) / L"velmor" / L"webview";
  } else {
    user_data = std::filesystem::temp_directory_path() / L"velmor-webview";
  }
  const std::wstring address = wide(url);
  CreateCoreWebView2EnvironmentWithOptions(
      nullptr, user_data.c_str(), nullptr,
      Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [address, window](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
            if (SUCCEEDED(result) && environment != nullptr) {
              on_environment(address, window, environment);
            }
            return S_OK;
          })
          .Get());
  return true;
}

}  // namespace velmor::desktop::win32

#endif
