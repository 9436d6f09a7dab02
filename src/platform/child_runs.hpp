// What both systems' bodies of run_child_capturing share.
#pragma once

#include "platform/child_process.hpp"

namespace velmor::platform {

// `spec` as run_child_capturing starts it: input from the null device, output and errors to
// pipes, no files, neither detached nor tethered.
ChildSpec capturing_spec(ChildSpec spec);

}  // namespace velmor::platform
