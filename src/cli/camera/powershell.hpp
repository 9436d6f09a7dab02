// The one way the camera doctor reaches Windows PowerShell: start `powershell` with arguments and
// either capture what it writes or wait for its exit code. This Linux build has no PowerShell, so
// its runner starts nothing; a test installs a runner of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

class PowerShellRunner {
 public:
  virtual ~PowerShellRunner() = default;
  // Whether this runner can start PowerShell at all.
  virtual bool can_start() const = 0;
  // Starts `powershell` with the arguments, waits, and gives its standard output.
  virtual Result<std::string> capture(const std::vector<std::string>& arguments) = 0;
  // Starts `powershell` with the arguments and gives its exit code once it ends.
  virtual Result<int> wait_for_exit(const std::vector<std::string>& arguments) = 0;
};

// The runner in use.
PowerShellRunner& powershell_runner();
// Puts `runner` in use (null restores this build's own) and gives back the one it replaces.
std::unique_ptr<PowerShellRunner> replace_powershell_runner(
    std::unique_ptr<PowerShellRunner> runner);

}  // namespace velmor::cli
