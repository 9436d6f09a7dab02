// One thing this process does when it is asked to stop: SIGTERM (a service manager's stop) and
// SIGINT (Ctrl-C) run it instead of ending the process at once. On Windows the console's Ctrl+C,
// Ctrl+Break and close take the place of the two signals.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace velmor::platform {

// Once a stop signal arrives, runs `action` on a thread of its own (the signal handler itself
// only wakes that thread, so `action` may do anything); `action` is expected to end the process.
// `action_words` say what it does ("ends the line"), for the failure of starting that thread.
// The first call takes the signals for good; a later one changes nothing.
Status run_on_stop_signals(void (*action)(), std::string_view action_words);

}  // namespace velmor::platform
