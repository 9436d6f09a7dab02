// What both systems' bodies of run_child_capturing share.
#pragma once

#include <string>

#include "platform/child_process.hpp"

namespace velmor::platform {

// `spec` as run_child_capturing starts it: input from the null device, output and errors to
// pipes, no files, neither detached nor tethered.
ChildSpec capturing_spec(ChildSpec spec);

// The system's reason a start on this thread failed with the error number `rc`: errno's text, or
// on Windows the sentence of the system error the start met (which its error number loses).
std::string start_failure_words(int rc);

// How a start that failed on this thread with the error number `rc` ended: not started, with
// start_failure_words' reason. Every way of starting a child words a failed start through it.
ChildEnd not_started_end(int rc);

}  // namespace velmor::platform
