// How the waits for a line PC pass: one look every `poll`, up to the limit each command counts
// from the start of its wait. The commands take the default; tests shorten it.
#pragma once

#include <chrono>

namespace velmor::cli {

struct WaitTiming {
  std::chrono::milliseconds poll{500};
};

}  // namespace velmor::cli
