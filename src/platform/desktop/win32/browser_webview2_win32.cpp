// The embedded browser as the WebView2 runtime gives it, built where the WebView2 SDK's header is
// found. The runtime's completion and event handlers are small COM objects of our own: one Invoke
// each over IUnknown's reference counting, so nothing beyond the SDK's header and loader library
// is needed (MinGW-w64's WRL has no Callback).
#ifdef _WIN32

#include <windows.h>

#include <wrl/client.h>

#include <WebView2.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "editor_window_win32.hpp"
#include "platform/desktop/browser_control.hpp"

namespace velmor::desktop {
namespace {

using Microsoft::WRL::ComPtr;

// A COM object answering one handler interface: Invoke runs `body`.
template <typename Interface, typename... Arguments>
class Handler final : public Interface {
 public:
  using Body = std::function<HRESULT(Arguments...)>;

  // Callers pass the result's raw pointer straight to the runtime and let this ComPtr go at the
  // end of the statement. The runtime adds a reference of its own to keep the handler, and the
  // last Release deletes it.
  static ComPtr<Interface> make(Body body) {
    ComPtr<Interface> made;
    made.Attach(new Handler(std::move(body)));  // the reference the constructor counts
    return made;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == __uuidof(IUnknown) || id == __uuidof(Interface)) {
      *out = static_cast<Interface*>(this);
      // The pointer handed out counts as a new reference, which the asker must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because, once it is lowered, another thread may release the
    // last reference and delete the object; reading the member again would then touch freed
    // memory.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
    return body_ ? body_(arguments...) : S_OK;
  }

 private:
  // The constructor and destructor are private, so a handler can only be made on the heap through
  // make and only be destroyed by Release. One on the stack would be deleted wrongly.
  explicit Handler(Body body) : body_(std::move(body)) {}
  ~Handler() = default;

  // Starts at one for the creator's reference, which make attaches without adding another. Atomic
  // because COM references may be taken and dropped on different threads.
  std::atomic<ULONG> references_{1};
  Body body_;
};

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                               ICoreWebView2Controller*>;
using WebMessage = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                           ICoreWebView2WebMessageReceivedEventArgs*>;
using NewWindow = Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2NewWindowRequestedEventArgs*>;
using TitleChanged =
    Handler<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using ContextMenu = Handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                            ICoreWebView2ContextMenuRequestedEventArgs*>;

// A text the runtime allocated, as UTF-8; it is freed here.
std::string taken_text(LPWSTR text) {
  const std::string utf8 = win32::narrow(text);
  CoTaskMemFree(text);
  return utf8;
}

// Wraps one web view and turns its COM events into plain callbacks. The registration tokens are
// not kept, so a handler stays registered for as long as the web view lives, and whatever it
// captures must last that long too.
class WebView2View final : public BrowserView {
 public:
  explicit WebView2View(ComPtr<ICoreWebView2> webview) : webview_(std::move(webview)) {}

  // Returns false when the runtime refuses the setting or is too old to know it. The later
  // settings live on newer interfaces, so those cases first ask the settings object for
  // ICoreWebView2Settings3 or ICoreWebView2Settings9.
  bool set_setting(BrowserSetting setting, bool on) override {
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(webview_->get_Settings(&settings))) return false;
    const BOOL value = on ? TRUE : FALSE;
    switch (setting) {
      case BrowserSetting::StatusBar:
        return SUCCEEDED(settings->put_IsStatusBarEnabled(value));
      case BrowserSetting::ZoomControl:
        return SUCCEEDED(settings->put_IsZoomControlEnabled(value));
      case BrowserSetting::BrowserAcceleratorKeys: {
        ComPtr<ICoreWebView2Settings3> settings3;
        return SUCCEEDED(settings.As(&settings3)) &&
               SUCCEEDED(settings3->put_AreBrowserAcceleratorKeysEnabled(value));
      }
      case BrowserSetting::NonClientRegionSupport: {
        ComPtr<ICoreWebView2Settings9> settings9;
        return SUCCEEDED(settings.As(&settings9)) &&
               SUCCEEDED(settings9->put_IsNonClientRegionSupportEnabled(value));
      }
    }
    return false;
  }

  bool on_web_message(std::function<void(const std::string&)> handler) override {
    EventRegistrationToken token{};
    return SUCCEEDED(webview_->add_WebMessageReceived(
        WebMessage::make([handler = std::move(handler)](
                             ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          LPWSTR text = nullptr;
          // Fails when the page posted something other than a string, so such messages never reach
          // `handler`. The S_OK below is returned either way.
          if (SUCCEEDED(args->TryGetWebMessageAsString(&text)) && text != nullptr) {
            handler(taken_text(text));
          }
          return S_OK;
        }).Get(),
        &token));
  }

  // The handler decides by setting `handled` in the request, which is passed by reference and read
  // back once it returns. It must therefore decide before returning, not later.
  bool on_new_window(std::function<void(NewWindowRequest&)> handler) override {
    EventRegistrationToken token{};
    return SUCCEEDED(webview_->add_NewWindowRequested(
        NewWindow::make([handler = std::move(handler)](
                            ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          LPWSTR uri = nullptr;
          if (FAILED(args->get_Uri(&uri)) || uri == nullptr) return S_OK;
          NewWindowRequest request{taken_text(uri), false};
          handler(request);
          // Left unset, the runtime goes on to open a window of its own for the address.
          if (request.handled) args->put_Handled(TRUE);
          return S_OK;
        }).Get(),
        &token));
  }

  bool on_title_changed(std::function<void(const std::string&)> handler) override {
    EventRegistrationToken token{};
    return SUCCEEDED(webview_->add_DocumentTitleChanged(
        TitleChanged::make([handler = std::move(handler)](ICoreWebView2* sender, IUnknown*) {
          // The event's own argument carries no title, so the current one is read from the sender.
          LPWSTR title = nullptr;
          if (SUCCEEDED(sender->get_DocumentTitle(&title)) && title != nullptr) {
            handler(taken_text(title));
          }
          return S_OK;
        }).Get(),
        &token));
  }

  // Context menu events need ICoreWebView2_11; on a runtime without it this returns false and the
  // browser's own menu stays.
  bool on_context_menu(std::function<void(ContextMenuRequest&)> handler) override {
    ComPtr<ICoreWebView2_11> webview11;
    if (FAILED(webview_.As(&webview11))) return false;
    EventRegistrationToken token{};
    return SUCCEEDED(webview11->add_ContextMenuRequested(
        ContextMenu::make([handler = std::move(handler)](
                              ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
          ComPtr<ICoreWebView2ContextMenuTarget> target;
          BOOL editable = FALSE;
          if (FAILED(args->get_ContextMenuTarget(&target)) ||
              FAILED(target->get_IsEditable(&editable))) {
            // When it cannot be told whether the target is editable, the handler is not asked and
            // the default menu appears.
            return S_OK;
          }
          ContextMenuRequest request{editable != FALSE, false};
          handler(request);
          // Marking the event handled keeps the browser's menu from showing.
          if (request.handled) args->put_Handled(TRUE);
          return S_OK;
        }).Get(),
        &token));
  }

  void navigate(const std::string& address) override {
    // The wide copy is a temporary that lives until the end of this statement, long enough for the
    // call.
    webview_->Navigate(win32::wide(address).c_str());
  }

  // The text must already be valid JSON: the page receives the parsed value, not the string.
  void post_json(const std::string& json) override {
    webview_->PostWebMessageAsJson(win32::wide(json).c_str());
  }

 private:
  ComPtr<ICoreWebView2> webview_;
};

// Owns the controller, which ties the web view to its parent window: place, visibility, focus and
// closing go through here, while the page itself is reached through view.
class WebView2Controller final : public BrowserController {
 public:
  explicit WebView2Controller(ComPtr<ICoreWebView2Controller> controller)
      : controller_(std::move(controller)) {}

  bool set_background(Rgb colour) override {
    ComPtr<ICoreWebView2Controller2> controller2;
    if (FAILED(controller_.As(&controller2))) return false;
    // The 255 is the alpha value, so the background is fully opaque.
    return SUCCEEDED(controller2->put_DefaultBackgroundColor(
        COREWEBVIEW2_COLOR{255, colour.red, colour.green, colour.blue}));
  }

  // Each call makes a new wrapper around the same web view. Handlers registered through one
  // wrapper therefore stay in place after it is destroyed.
  std::shared_ptr<BrowserView> view() override {
    ComPtr<ICoreWebView2> webview;
    if (FAILED(controller_->get_CoreWebView2(&webview)) || !webview) return nullptr;
    return std::make_shared<WebView2View>(std::move(webview));
  }

  void set_bounds(const BrowserBounds& bounds) override {
    // The bounds are four edges, not a position and a size, and are relative to the parent
    // window's client area.
    controller_->put_Bounds(RECT{bounds.left, bounds.top, bounds.right, bounds.bottom});
  }
  void set_visible(bool visible) override { controller_->put_IsVisible(visible ? TRUE : FALSE); }
  void move_focus() override {
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  // To be called when the parent window moves, even if the bounds stay the same; otherwise popups
  // such as drop-down lists can appear at the old place.
  void notify_position_changed() override { controller_->NotifyParentWindowPositionChanged(); }
  // Shuts the web view down, so views obtained earlier must not be used afterwards.
  void close() override { controller_->Close(); }

 private:
  ComPtr<ICoreWebView2Controller> controller_;
};

class WebView2Environment final : public BrowserEnvironment {
 public:
  explicit WebView2Environment(ComPtr<ICoreWebView2Environment> environment)
      : environment_(std::move(environment)) {}

  // Creation is asynchronous: true means only that the request was accepted. `ready` comes later,
  // on the calling thread, which must keep running its message loop for that to happen. It is
  // called only if a controller was made.
  bool create_controller(WindowHandle window,
                         std::function<void(std::shared_ptr<BrowserController>)> ready) override {
    return SUCCEEDED(environment_->CreateCoreWebView2Controller(
        reinterpret_cast<HWND>(window),
        ControllerDone::make([ready = std::move(ready)](HRESULT result,
                                                        ICoreWebView2Controller* created) {
          if (SUCCEEDED(result) && created != nullptr) {
            // The runtime lends the pointer for the length of the callback. Building a ComPtr from
            // it adds the reference that keeps the controller alive afterwards.
            ready(std::make_shared<WebView2Controller>(ComPtr<ICoreWebView2Controller>(created)));
          }
          return S_OK;
        }).Get()));
  }

 private:
  ComPtr<ICoreWebView2Environment> environment_;
};

// The way in to the browser: version tells whether a runtime is there, create_environment leads to
// an environment, that to a controller, and that to a view. Each later object arrives only once
// the one before it exists.
class WebView2Runtime final : public BrowserRuntime {
 public:
  std::optional<std::string> version() override {
    LPWSTR version = nullptr;
    // The null folder asks for the installed runtime; a failure, as when none is installed, gives
    // no version.
    if (FAILED(GetAvailableCoreWebView2BrowserVersionString(nullptr, &version)) ||
        version == nullptr) {
      return std::nullopt;
    }
    return taken_text(version);
  }

  bool create_environment(const std::filesystem::path& user_data,
                          std::function<void(std::shared_ptr<BrowserEnvironment>)> ready) override {
    // The first null selects the installed runtime and the second the default options. As with
    // controllers, true means that the request was accepted, and `ready` runs only when an
    // environment was made.
    return SUCCEEDED(CreateCoreWebView2EnvironmentWithOptions(
        nullptr, user_data.c_str(), nullptr,
        EnvironmentDone::make([ready = std::move(ready)](HRESULT result,
                                                         ICoreWebView2Environment* made) {
          if (SUCCEEDED(result) && made != nullptr) {
            ready(std::make_shared<WebView2Environment>(ComPtr<ICoreWebView2Environment>(made)));
          }
          return S_OK;
        }).Get()));
  }
};

}  // namespace

// One runtime object serves the whole program, made on the first call. It holds no state, so
// sharing it needs no care.
BrowserRuntime& system_browser_runtime() {
  static WebView2Runtime runtime;
  return runtime;
}

}  // namespace velmor::desktop

#endif
