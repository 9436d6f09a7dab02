#include "base/unix_clock.hpp"

#include <chrono>

namespace velmor {

namespace {

template <typename Unit>
std::uint64_t since_1970() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto count = std::chrono::duration_cast<Unit>(since).count();
  return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

}  // namespace

std::uint64_t now_unix_seconds() {
  return since_1970<std::chrono::seconds>();
}
std::uint64_t now_unix_ms() {
  return since_1970<std::chrono::milliseconds>();
}

}  // namespace velmor
