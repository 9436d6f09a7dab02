/*
 * Turns the system clock's reading into a signed count of seconds, cut toward zero and never
 * negative.
 */
#include "agent/pairing_clock.hpp"

#include <chrono>

namespace velmor {

std::int64_t pairing_clock_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace velmor
