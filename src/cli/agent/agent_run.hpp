// The agent's service as the command starts it: its options read, then the service run.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmor::cli {

// `--line`/`--hmi` <target>, `--port` <n>, `--bind` <address>; returns only when the start-up
// fails.
Result<int> agent_run(std::vector<std::string> words);

// `agent_run` for the service the control manager runs, which has no standard error: a failed
// start's error is also appended to the line's runtime.log (the `--line` folder, else the
// default one), where the line's status shows it, and reported to the system's event log (on
// Windows the Application log, source "VelmorAgent"), a failure of which is ignored.
Status agent_service_run(const std::vector<std::string>& words);

}  // namespace velmor::cli
