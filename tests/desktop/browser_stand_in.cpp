/*
 * Plays an embedded browser for tests: each request made through its interfaces becomes one line
 * of text in a shared record, and nothing is rendered or loaded. A browser leads to an
 * environment, then to a controller per window with its view, and all of them append to the same
 * record, so order across objects can be checked. Creations are queued and run only in
 * finish_creations. The view stores the handlers it is given, and the test calls them through
 * methods such as page_says to act as the page.
 */
#include "browser_stand_in.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace velmor::test {
namespace {

// Tests compare these words literally, as in "setting status-bar off", so a changed word breaks
// their expected records.
const char* setting_name(desktop::BrowserSetting setting) {
  switch (setting) {
    case desktop::BrowserSetting::StatusBar:
      return "status-bar";
    case desktop::BrowserSetting::ZoomControl:
      return "zoom-control";
    case desktop::BrowserSetting::BrowserAcceleratorKeys:
      return "accelerator-keys";
    case desktop::BrowserSetting::NonClientRegionSupport:
      return "non-client-regions";
  }
  return "?";
}

}  // namespace

bool StandInView::set_setting(desktop::BrowserSetting setting, bool on) {
  calls_->push_back(fmt::format("setting {} {}", setting_name(setting), on ? "on" : "off"));
  return true;
}

bool StandInView::on_web_message(std::function<void(const std::string&)> handler) {
  calls_->push_back("on web message");
  web_message_ = std::move(handler);
  return true;
}

bool StandInView::on_new_window(std::function<void(desktop::NewWindowRequest&)> handler) {
  calls_->push_back("on new window");
  new_window_ = std::move(handler);
  return true;
}

bool StandInView::on_title_changed(std::function<void(const std::string&)> handler) {
  calls_->push_back("on title changed");
  title_changed_ = std::move(handler);
  return true;
}

bool StandInView::on_context_menu(std::function<void(desktop::ContextMenuRequest&)> handler) {
  calls_->push_back("on context menu");
  context_menu_ = std::move(handler);
  return true;
}

// The record and posted_ keep the whole history, but navigated_ holds just the latest address.
void StandInView::navigate(const std::string& address) {
  calls_->push_back("navigate " + address);
  navigated_ = address;
}

void StandInView::post_json(const std::string& json) {
  calls_->push_back("post " + json);
  posted_.push_back(json);
}

bool StandInView::page_says(const std::string& text) {
  if (!web_message_) return false;
  // Calls a copy, so a handler that registers a replacement while it runs does not destroy the
  // function being executed.
  const auto handler = web_message_;
  handler(text);
  return true;
}

std::optional<bool> StandInView::page_opens(const std::string& address) {
  if (!new_window_) return std::nullopt;
  // handled starts false, so a false result means the handler ran and left it unset, while an
  // empty result means no handler was registered.
  desktop::NewWindowRequest request{address, false};
  const auto handler = new_window_;
  handler(request);
  return request.handled;
}

bool StandInView::title_becomes(const std::string& title) {
  if (!title_changed_) return false;
  const auto handler = title_changed_;
  handler(title);
  return true;
}

std::optional<bool> StandInView::context_menu(bool editable) {
  if (!context_menu_) return std::nullopt;
  desktop::ContextMenuRequest request{editable, false};
  const auto handler = context_menu_;
  handler(request);
  return request.handled;
}

bool StandInController::set_background(desktop::Rgb colour) {
  calls_->push_back(
      fmt::format("background {:02x}{:02x}{:02x}", colour.red, colour.green, colour.blue));
  return true;
}

void StandInController::set_bounds(const desktop::BrowserBounds& bounds) {
  calls_->push_back(
      fmt::format("bounds {} {} {} {}", bounds.left, bounds.top, bounds.right, bounds.bottom));
  bounds_ = bounds;
}

void StandInController::set_visible(bool visible) {
  calls_->push_back(visible ? "visible" : "hidden");
  visible_ = visible;
}

void StandInController::move_focus() {
  calls_->push_back("focus");
}

void StandInController::notify_position_changed() {
  calls_->push_back("moved");
}

void StandInController::close() {
  calls_->push_back("close");
  // Only sets a flag; the controller stays in the browser's list, so a test can still inspect it
  // after closing.
  closed_ = true;
}

class StandInBrowser::Environment final : public desktop::BrowserEnvironment {
 public:
  explicit Environment(StandInBrowser& browser) : browser_(browser) {}

  bool create_controller(
      desktop::WindowHandle window,
      std::function<void(std::shared_ptr<desktop::BrowserController>)> ready) override {
    browser_.calls_->push_back("create controller");
    // The closure holds a plain pointer to this environment, which environment_ must keep alive
    // until the closure has run.
    browser_.pending_.push_back([this, window, ready = std::move(ready)] {
      auto made = std::make_shared<StandInController>(browser_.calls_, window);
      // Listed before ready runs, so the callback can already find it through controller_of.
      browser_.controllers_.push_back(made);
      ready(made);
    });
    return true;
  }

 private:
  StandInBrowser& browser_;
};

StandInBrowser::StandInBrowser(bool installed) : installed_(installed) {}

std::optional<std::string> StandInBrowser::version() {
  calls_->push_back("version");
  if (!installed_) return std::nullopt;
  return "140.0.0.0";
}

bool StandInBrowser::create_environment(
    const std::filesystem::path& user_data,
    std::function<void(std::shared_ptr<desktop::BrowserEnvironment>)> ready) {
  calls_->push_back("create environment " + user_data.generic_string());
  pending_.push_back([this, ready = std::move(ready)] {
    environment_ = std::make_shared<Environment>(*this);
    ready(environment_);
  });
  // Returns true at once, although ready has not been called yet.
  return true;
}

void StandInBrowser::finish_creations() {
  while (!pending_.empty()) {
    // Taken out of the queue before it runs, because next() may append to pending_ and reallocate
    // it. An environment's callback that asks for a controller is thus served in the same loop.
    const std::function<void()> next = std::move(pending_.front());
    pending_.erase(pending_.begin());
    next();
  }
}

std::shared_ptr<StandInController> StandInBrowser::controller_of(
    desktop::WindowHandle window) const {
  for (const auto& controller : controllers_) {
    // The earliest controller made for the window wins; the result is null while its creation is
    // still queued.
    if (controller->window() == window) return controller;
  }
  return nullptr;
}

std::size_t StandInBrowser::count(const std::string& call) const {
  // Matches whole lines: "focus" is counted, but "navigate" without its address finds nothing.
  return static_cast<std::size_t>(std::count(calls_->begin(), calls_->end(), call));
}

}  // namespace velmor::test
