// How the commands that work on a line PC wait for it: they look, and while the answer is not yet
// the one wanted and the limit has not passed since the wait began, sleep the poll interval and
// look again. The commands use their own limits; tests shorten both values.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace velmor {

struct WaitTiming {
  std::chrono::nanoseconds limit = std::chrono::seconds(60);
  std::chrono::nanoseconds poll = std::chrono::milliseconds(500);
};

// Calls `look` until it answers true or `timing.limit` has passed since the first call; looks at
// least once, so a limit of 0 looks exactly once. True when `look` answered true.
inline bool wait_until(const WaitTiming& timing, const std::function<bool()>& look) {
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    if (look()) return true;
    if (std::chrono::steady_clock::now() - began >= timing.limit) return false;
    std::this_thread::sleep_for(timing.poll);
  }
}

}  // namespace velmor
