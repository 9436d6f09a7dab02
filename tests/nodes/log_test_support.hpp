// What the logging node tests share: the clock they run at and the value of a reading that does
// not apply.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "nodes/logging/result_log_files.hpp"
#include "value/value.hpp"

namespace velmor::nodes {

// 2026-10-27T14:03:09.120Z, in milliseconds.
inline constexpr std::int64_t kOct27 = 1793109789120;
// One day, in milliseconds.
inline constexpr std::int64_t kDay = 86'400'000;

// A value that does not apply, saying why.
inline Value na(std::string detail) {
  return absent_not_applicable(std::move(detail));
}

}  // namespace velmor::nodes
