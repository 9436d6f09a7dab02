#include "platform/desktop/close_protocol.hpp"

namespace velmor::desktop {

CloseAction CloseProtocol::close_requested() {
  asking_ = false;
  if (page_alive_ && webview_) return CloseAction::TellPageAndWait;
  return CloseAction::Quit;
}

CloseAction CloseProtocol::page_asking() {
  asking_ = true;
  return CloseAction::StopWaiting;
}

CloseAction CloseProtocol::page_quit() {
  return CloseAction::Quit;
}

CloseAction CloseProtocol::timer_fired() {
  // The timer is killed whatever happens next; while the page asks, the user decides.
  return asking_ ? CloseAction::StopWaiting : CloseAction::Quit;
}

}  // namespace velmor::desktop
