// The commands an update runs on the line PC, one operation each, for the machine's system:
// Windows through sc.exe and cmd, Linux through systemctl and install with the sudo prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/build_info.hpp"
#include "base/result.hpp"
#include "deploy/remote_checks.hpp"

namespace velmor::cli {

class UpdateRoad {
 public:
  // Windows when `sudo` is none.
  UpdateRoad(RemoteMachine& machine, std::optional<SudoMode> sudo, ServicePause pause)
      : machine_(machine), sudo_(std::move(sudo)), pause_(std::move(pause)) {}

  bool windows() const { return !sudo_; }
  // "VelmorAgent" or "velmor-agent".
  std::string_view service() const;

  // Whether the agent's service is registered; a failure only when the query could not run.
  Result<bool> service_installed();
  // Stops the service; on Windows then ends agent processes that outlived it.
  Status stop_agent();
  // Keeps the running program under the saved name.
  Status save_program();
  // Writes the new program's bytes as the agent's program file. On Linux they go through a
  // private folder made for this run and removed again whatever happened.
  Status place_program(std::string_view program);
  // Asks the program now in place which build it is.
  Result<BuildInfo> report_build();
  Status start_agent();
  // Stops the service before the saved program goes back; whatever happens is ignored.
  void stop_before_put_back();
  // Puts the saved program back as the agent's program file.
  Status put_back();

 private:
  Result<CommandOutput> run_root(std::string_view command);
  Status checked_root(std::string_view command, std::string_view what);
  // A command that must succeed, in its form for the machine's system.
  Status required(std::string_view windows_command, std::string_view linux_command,
                  std::string_view what);
  void end_leftover_agents();

  RemoteMachine& machine_;
  std::optional<SudoMode> sudo_;
  ServicePause pause_;
};

}  // namespace velmor::cli
