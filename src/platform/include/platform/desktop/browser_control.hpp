// The embedded browser the editor window hosts its web client in, behind an interface of our own:
// on Windows the WebView2 runtime when the build has its SDK (system_browser_runtime), else a
// runtime that is never installed; in tests a stand-in that records what was asked. It holds only
// what the editor window and its page windows use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/desktop_shell.hpp"
#include "platform/desktop/window_messages.hpp"

namespace velmor::desktop {

// Where the browser sits in its window's client area, in pixels.
struct BrowserBounds {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;

  friend bool operator==(const BrowserBounds&, const BrowserBounds&) = default;
};

// The settings the editor window turns on or off.
enum class BrowserSetting {
  StatusBar,
  ZoomControl,
  BrowserAcceleratorKeys,
  NonClientRegionSupport
};

// A page asks for a new window: its address, and whether the handler took it (the browser then
// opens nothing itself).
struct NewWindowRequest {
  std::string address;
  bool handled = false;
};

// The user asks for the context menu: whether its target can be edited, and whether the handler
// took it (the browser then shows no menu).
struct ContextMenuRequest {
  bool editable = false;
  bool handled = false;
};

// The browser inside a controller: the page, its settings and its events. Handlers are called on
// the thread that made the controller. An `on_` call is false when the handler could not be added.
class BrowserView {
 public:
  BrowserView() = default;
  BrowserView(const BrowserView&) = delete;
  BrowserView& operator=(const BrowserView&) = delete;
  virtual ~BrowserView() = default;

  // False when the runtime lacks the setting (nothing changes then).
  virtual bool set_setting(BrowserSetting setting, bool on) = 0;
  // A message the page posted, read as a string (messages that are not strings never arrive).
  virtual bool on_web_message(std::function<void(const std::string&)> handler) = 0;
  virtual bool on_new_window(std::function<void(NewWindowRequest&)> handler) = 0;
  // The document's title after every change.
  virtual bool on_title_changed(std::function<void(const std::string&)> handler) = 0;
  // False also when the runtime has no context-menu event.
  virtual bool on_context_menu(std::function<void(ContextMenuRequest&)> handler) = 0;
  virtual void navigate(const std::string& address) = 0;
  // Posts a JSON text to the page as a web message.
  virtual void post_json(const std::string& json) = 0;
};

// The browser's place in one window: its bounds, visibility and focus.
class BrowserController {
 public:
  BrowserController() = default;
  BrowserController(const BrowserController&) = delete;
  BrowserController& operator=(const BrowserController&) = delete;
  virtual ~BrowserController() = default;

  // The colour shown before the page paints (opaque); false when the runtime cannot set it.
  virtual bool set_background(Rgb colour) = 0;
  // The browser inside, or none when it cannot be reached.
  virtual std::shared_ptr<BrowserView> view() = 0;
  virtual void set_bounds(const BrowserBounds& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  // Moves the keyboard focus into the browser, as a program (not the user) does.
  virtual void move_focus() = 0;
  // The window moved: the browser places its pop-ups anew.
  virtual void notify_position_changed() = 0;
  virtual void close() = 0;
};

// One user-data folder's browser processes, which make controllers for windows.
class BrowserEnvironment {
 public:
  BrowserEnvironment() = default;
  BrowserEnvironment(const BrowserEnvironment&) = delete;
  BrowserEnvironment& operator=(const BrowserEnvironment&) = delete;
  virtual ~BrowserEnvironment() = default;

  // Starts making a controller for the window; false when it could not start. `ready` is called
  // later on this thread, only when a controller was made.
  virtual bool create_controller(WindowHandle window,
                                 std::function<void(std::shared_ptr<BrowserController>)> ready) = 0;
};

// The installed browser runtime.
class BrowserRuntime {
 public:
  BrowserRuntime() = default;
  BrowserRuntime(const BrowserRuntime&) = delete;
  BrowserRuntime& operator=(const BrowserRuntime&) = delete;
  virtual ~BrowserRuntime() = default;

  // The installed runtime's version; none when no runtime is installed.
  virtual std::optional<std::string> version() = 0;
  // Starts making an environment over the user-data folder; false when it could not start.
  // `ready` is called later on this thread, only when an environment was made.
  virtual bool create_environment(
      const std::filesystem::path& user_data,
      std::function<void(std::shared_ptr<BrowserEnvironment>)> ready) = 0;
};

// The runtime of this build: WebView2 where the build has its SDK, else one never installed.
BrowserRuntime& system_browser_runtime();

}  // namespace velmor::desktop
