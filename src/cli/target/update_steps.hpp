// The steps of updating a line PC's agent, in the order they happen, each with the text that
// shows it, and the steps themselves from detecting the machine's system to the new agent's
// answer, with the old program put back when the new one fails.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/build_info.hpp"
#include "base/result.hpp"
#include "base/secret_text.hpp"
#include "cli/target/agent_control.hpp"
#include "deploy/remote_checks.hpp"
#include "deploy/wait_timing.hpp"

namespace velmor::cli {

struct UpdateStep {
  std::string_view id;
  std::string_view what;
};

inline constexpr std::array<UpdateStep, 9> kUpdatePlan = {{
    {"connect", "Signing in over SSH"},
    {"detect", "Finding out what the computer runs"},
    {"stop_line", "Stopping the line"},
    {"stop", "Stopping the agent"},
    {"copy", "Copying this computer's Velmor there, keeping the old one"},
    {"start", "Starting the new agent"},
    {"wait", "Waiting for it to answer"},
    {"start_line", "Starting the line again"},
    {"rollback", "Putting the old one back"},
}};

// What an update needs once it has signed in to the machine.
struct UpdateRun {
  RemoteMachine& machine;
  AgentControl& agent;
  // The password sudo is given on Linux, when there is one.
  const std::optional<SecretText>& sudo_password;
  // The program bytes for the machine's system (this program, a build beside it, or --binary).
  std::function<Result<std::string>(const TargetSystem&)> program_for;
  // The waits for the agent; their limit is `wait_seconds`, which the messages name.
  WaitTiming timing;
  std::uint64_t wait_seconds = 60;
  // How stop_agent_service waits between its looks; none sleeps.
  ServicePause service_pause;
  // Called with a step's id as it begins.
  std::function<void(std::string_view)> on_step;
};

struct UpdateDone {
  bool windows = false;
  BuildInfo build;                  // the build the new agent answered with
  std::optional<bool> was_running;  // none when the line's state could not be told
  bool line_restarted = false;
};

// Steps detect to start_line, each announced as it begins; every failure is the whole message
// of what failed and what the machine was left with.
Result<UpdateDone> update_signed_in(UpdateRun& run);

}  // namespace velmor::cli
