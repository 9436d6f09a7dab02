// This process and others by their ids.
#pragma once

namespace velmor::os {

// The id of this process.
long this_process_id();

// Whether no process runs under `pid`: a process that exists but may not be looked at is not gone.
bool process_gone(long pid);

// Ends this process at once, as a power cut or kill -9 would: nothing is flushed or run on the way.
void end_this_process_at_once();

}  // namespace velmor::os
