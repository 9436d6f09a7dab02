#include "nodes/string_reader/string_read.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/number_text.hpp"

namespace velmor::nodes::string_reader {

const char* read_status_word(ReadStatus status) {
  switch (status) {
    case ReadStatus::ok:
      return "ok";
    case ReadStatus::not_found:
      return "not_found";
    case ReadStatus::low_contrast:
      return "low_contrast";
    case ReadStatus::no_string_matched:
      return "no_string_matched";
    case ReadStatus::timeout:
      return "timeout";
  }
  return "ok";
}

std::uint64_t saturating_count(double value) {
  if (!(value > 0)) {
    return 0;
  }
  if (value >= 18446744073709551616.0) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(value);
}

std::int64_t saturating_integer(double value) {
  if (std::isnan(value)) {
    return 0;
  }
  if (value >= 9223372036854775808.0) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (value <= -9223372036854775808.0) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return static_cast<std::int64_t>(value);
}

}  // namespace velmor::nodes::string_reader
