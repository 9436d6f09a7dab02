#include "cli/camera/powershell.hpp"

#include <utility>

namespace velmor::cli {

namespace {

// This build runs on the line PC (Linux), where there is no PowerShell to start.
class NoPowerShell final : public PowerShellRunner {
 public:
  bool can_start() const override { return false; }
  Result<std::string> capture(const std::vector<std::string>& /*arguments*/) override {
    return not_here();
  }
  Result<int> wait_for_exit(const std::vector<std::string>& /*arguments*/) override {
    return not_here();
  }

 private:
  static Error not_here() {
    return unavailable_error("PowerShell is not part of this computer's system");
  }
};

std::unique_ptr<PowerShellRunner>& current() {
  static std::unique_ptr<PowerShellRunner> runner = std::make_unique<NoPowerShell>();
  return runner;
}

}  // namespace

PowerShellRunner& powershell_runner() {
  return *current();
}

std::unique_ptr<PowerShellRunner> replace_powershell_runner(
    std::unique_ptr<PowerShellRunner> runner) {
  if (!runner) runner = std::make_unique<NoPowerShell>();
  return std::exchange(current(), std::move(runner));
}

}  // namespace velmor::cli
