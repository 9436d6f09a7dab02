// The processor time the calling thread has used.
#pragma once

#include <cstdint>
#include <optional>

namespace velmor::platform {

// The processor time the calling thread has used so far, in nanoseconds; none when the system
// does not say.
std::optional<std::uint64_t> this_thread_cpu_ns();

}  // namespace velmor::platform
