// How the editor window closes: the web client gets the chance to ask the user about unsaved
// changes before the program quits, and a page that hangs or never loaded cannot keep it open.
// The window feeds events in and carries out what comes back, so the protocol runs the same
// without a window.
#pragma once

#include <cstdint>

namespace velmor::desktop {

// The timer the window starts when it tells the page it is closing.
inline constexpr std::uintptr_t kCloseTimerId = 1;
inline constexpr std::uint32_t kCloseTimerMilliseconds = 1500;

// What the window does in answer to an event.
enum class CloseAction {
  Nothing,
  TellPageAndWait,  // post {"window":"closing"} and start the close timer
  StopWaiting,      // kill the close timer: the page is asking the user
  Quit,             // run the quit action
};

class CloseProtocol {
 public:
  // The page reported its colour: from now on it is asked before quitting.
  void page_reported_colour() { page_alive_ = true; }
  // The web view exists (its controller is ready).
  void webview_ready() { webview_ = true; }

  // A close request: the page's close button, Alt+F4 or the task bar. Starts over every time.
  CloseAction close_requested();
  // The page answered "asking".
  CloseAction page_asking();
  // The page answered "quit".
  CloseAction page_quit();
  // The close timer fired.
  CloseAction timer_fired();

  bool page_alive() const { return page_alive_; }
  bool asking() const { return asking_; }

 private:
  bool page_alive_ = false;
  bool webview_ = false;
  bool asking_ = false;
};

}  // namespace velmor::desktop
