/*
 * Reports the processor time the calling thread has used so far, kernel and user time together, in
 * nanoseconds, or nothing when the system call fails.
 */
#include "platform/this_thread.hpp"

#ifdef _WIN32
#include "os/windows_api.hpp"
#else
#include <time.h>
#endif

namespace velmor::platform {

#ifdef _WIN32

std::optional<std::uint64_t> this_thread_cpu_ns() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user) == 0) {
    return std::nullopt;
  }
  auto steps = [](const FILETIME& time) {
    // The high half is widened before the shift, as it has only 32 bits: high 1 and low 5 make
    // 4294967301 steps.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  // FILETIME counts 100 ns steps.
  return (steps(kernel) + steps(user)) * 100;
}

#else

std::optional<std::uint64_t> this_thread_cpu_ns() {
  timespec used{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(used.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(used.tv_nsec);
}

#endif

}  // namespace velmor::platform
