// This computer's clock as the files and answers that carry it count: whole seconds, or
// milliseconds, since 1970-01-01 UTC, 0 when the clock reads earlier.
#pragma once

#include <cstdint>

namespace velmor {

std::uint64_t now_unix_seconds();
std::uint64_t now_unix_ms();

}  // namespace velmor
