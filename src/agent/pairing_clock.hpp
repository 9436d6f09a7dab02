// The clock the agent's pairing files are stamped with.
#pragma once

#include <cstdint>

namespace velmor {

// Whole seconds since 1970-01-01 UTC by the system clock; 0 before 1970.
std::int64_t pairing_clock_seconds();

}  // namespace velmor
