// This process and others by their ids.
#pragma once

#include <cstdint>

namespace velmor::os {

// The id of this process.
long this_process_id();

// Whether no process runs under `pid`: a process that exists but may not be looked at is not gone.
bool process_gone(long pid);

// When the process under `pid` started, in the system's own units (ticks since boot on Linux,
// 100 ns since 1601 on Windows): with the id, it tells one process from a later one given the same
// id. 0 when it cannot be told (the process is gone or may not be looked at).
std::uint64_t process_start_time(long pid);

// Ends this process at once, as a power cut or kill -9 would: nothing is flushed or run on the way.
void end_this_process_at_once();

}  // namespace velmor::os
