// The calling thread's name, as debuggers and process lists show it, and the processor time it
// has used.
#pragma once

#include <cstdint>
#include <optional>

namespace velmor::platform {

// Names the calling thread (Linux keeps the first 15 bytes); a failure is ignored, as only tools
// that show threads see the name.
void name_this_thread(const char* name);

// The processor time the calling thread has used so far, in nanoseconds; none when the system
// does not say.
std::optional<std::uint64_t> this_thread_cpu_ns();

}  // namespace velmor::platform
