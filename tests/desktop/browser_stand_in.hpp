// A stand-in for the embedded browser: it records every call the editor window makes, finishes the
// runtime's asynchronous creations when the test says so, and lets the test play the page: its
// web messages, its new-window requests, its title changes, or a page that never answers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/browser_control.hpp"

namespace velmor::test {

// What every stand-in object was asked, in order, as words ("navigate http://…", "post {…}").
using CallRecord = std::vector<std::string>;

class StandInView final : public desktop::BrowserView {
 public:
  explicit StandInView(std::shared_ptr<CallRecord> calls) : calls_(std::move(calls)) {}

  bool set_setting(desktop::BrowserSetting setting, bool on) override;
  bool on_web_message(std::function<void(const std::string&)> handler) override;
  bool on_new_window(std::function<void(desktop::NewWindowRequest&)> handler) override;
  bool on_title_changed(std::function<void(const std::string&)> handler) override;
  bool on_context_menu(std::function<void(desktop::ContextMenuRequest&)> handler) override;
  void navigate(const std::string& address) override;
  void post_json(const std::string& json) override;

  // The page posts a string message; false when nobody listens.
  bool page_says(const std::string& text);
  // The page asks for a new window: whether the handler marked it handled (none without one).
  std::optional<bool> page_opens(const std::string& address);
  // The document's title changes.
  bool title_becomes(const std::string& title);
  // The user asks for the context menu: whether it was handled (none without a handler).
  std::optional<bool> context_menu(bool editable);

  // What the window posted to the page, in order.
  const std::vector<std::string>& posted() const { return posted_; }
  std::optional<std::string> navigated() const { return navigated_; }

 private:
  std::shared_ptr<CallRecord> calls_;
  std::function<void(const std::string&)> web_message_;
  std::function<void(desktop::NewWindowRequest&)> new_window_;
  std::function<void(const std::string&)> title_changed_;
  std::function<void(desktop::ContextMenuRequest&)> context_menu_;
  std::vector<std::string> posted_;
  std::optional<std::string> navigated_;
};

class StandInController final : public desktop::BrowserController {
 public:
  StandInController(std::shared_ptr<CallRecord> calls, desktop::WindowHandle window)
      : calls_(calls), window_(window), view_(std::make_shared<StandInView>(calls)) {}

  bool set_background(desktop::Rgb colour) override;
  std::shared_ptr<desktop::BrowserView> view() override { return view_; }
  void set_bounds(const desktop::BrowserBounds& bounds) override;
  void set_visible(bool visible) override;
  void move_focus() override;
  void notify_position_changed() override;
  void close() override;

  desktop::WindowHandle window() const { return window_; }
  StandInView& page() { return *view_; }
  std::optional<desktop::BrowserBounds> bounds() const { return bounds_; }
  bool visible() const { return visible_; }
  bool closed() const { return closed_; }

 private:
  std::shared_ptr<CallRecord> calls_;
  desktop::WindowHandle window_;
  std::shared_ptr<StandInView> view_;
  std::optional<desktop::BrowserBounds> bounds_;
  bool visible_ = true;
  bool closed_ = false;
};

// The runtime and its one environment. Creations wait until `finish_creations`.
class StandInBrowser final : public desktop::BrowserRuntime {
 public:
  explicit StandInBrowser(bool installed = true);

  std::optional<std::string> version() override;
  bool create_environment(
      const std::filesystem::path& user_data,
      std::function<void(std::shared_ptr<desktop::BrowserEnvironment>)> ready) override;

  // Runs every creation asked for so far, and those they ask for in turn.
  void finish_creations();
  // Controllers made so far, in order (the editor window's first).
  const std::vector<std::shared_ptr<StandInController>>& controllers() const {
    return controllers_;
  }
  // The controller made for a window, or none.
  std::shared_ptr<StandInController> controller_of(desktop::WindowHandle window) const;
  const CallRecord& calls() const { return *calls_; }
  std::size_t count(const std::string& call) const;

 private:
  class Environment;
  bool installed_;
  std::shared_ptr<CallRecord> calls_ = std::make_shared<CallRecord>();
  std::shared_ptr<Environment> environment_;
  std::vector<std::function<void()>> pending_;
  std::vector<std::shared_ptr<StandInController>> controllers_;
};

}  // namespace velmor::test
