// What the benchmarks that time two runs in turns share: a run's time in milliseconds and the
// median of the samples.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace velmor::bench {

template <typename Run>
double timed_ms(Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The middle sample (the upper one of an even count); `samples` must not be empty.
inline double median_ms(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace velmor::bench
