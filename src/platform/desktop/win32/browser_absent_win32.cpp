// The browser runtime of a build made without the WebView2 SDK: never installed, so the editor
// window never opens and the desktop shell opens the editor in a browser instead, as it does on a
// computer without the WebView2 runtime.
#ifdef _WIN32

#include "platform/desktop/browser_control.hpp"

namespace velmor::desktop {
namespace {

class AbsentBrowserRuntime final : public BrowserRuntime {
 public:
  std::optional<std::string> version() override { return std::nullopt; }
  bool create_environment(const std::filesystem::path&,
                          std::function<void(std::shared_ptr<BrowserEnvironment>)>) override {
    return false;
  }
};

}  // namespace

BrowserRuntime& system_browser_runtime() {
  static AbsentBrowserRuntime runtime;
  return runtime;
}

}  // namespace velmor::desktop

#endif
