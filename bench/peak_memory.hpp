// The process's resident size and its peak, as Linux reports them, for benchmarks whose counters
// are how much the peak grew over a run.
#pragma once

#include <fstream>
#include <string>

namespace velmor::bench {

// A field of /proc/self/status in KiB, such as "VmRSS:" or "VmHWM:" (the peak); 0 when missing.
inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  }
  return 0;
}

// Starts the peak again from the present size; the present size.
inline long reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:");
}

}  // namespace velmor::bench
