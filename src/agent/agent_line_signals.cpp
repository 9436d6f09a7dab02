// The agent's answer to SIGTERM (a service manager's stop) and SIGINT (Ctrl-C): its line's
// child group is ended before the agent exits, so no `watch` run outlives the agent that started
// it. No stopped marker is written: the next agent starts the line again.
#include <cstdlib>

#include "agent/line_runtime.hpp"
#include "platform/stop_action.hpp"

namespace velmor {

namespace {

[[noreturn]] void end_line_and_exit() {
  agent_line_shutdown();
  std::_Exit(0);
}

}  // namespace

Status end_line_on_stop_signals() {
  return platform::run_on_stop_signals(end_line_and_exit, "ends the line");
}

}  // namespace velmor
