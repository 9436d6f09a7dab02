// Small text helpers every command shares: paths in messages, the clock, timing
// percentiles and the text of recorded values.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/total_order.hpp"
#include "records/recorded.hpp"
#include "value/value.hpp"

namespace velmor::cli {

// The path as a word of a command typed in the working folder, for the next steps a command
// suggests: without `.` steps ("./gym/a" is gym/a), in display_path form, in double quotes when
// it holds a space, and escaped for the terminal.
std::string typed_path(const std::filesystem::path& path);

// The path relative to the (canonical) base with "/" separators, "." for the base itself, or
// display_path when it is not below the base or there is no base.
std::string display_path_under(const std::optional<std::filesystem::path>& base,
                               const std::filesystem::path& path);

// The path relative to the root when below it, with "/" separators; "." when empty.
std::string forward_slashes(const std::filesystem::path& root, const std::filesystem::path& path);

// Sorts timings ascending: whole numbers by value, doubles by their total order.
inline void sort_timings(std::vector<std::int64_t>& values) {
  std::sort(values.begin(), values.end());
}
inline void sort_timings(std::vector<double>& values) {
  sort_numbers_ascending(values);
}

// p50, p95, p99 and max of at least one timing; sorts the values in place. Each percentile q is
// the value at index q * (n - 1) rounded to the nearest whole number, halves away from zero.
template <typename T>
std::array<T, 4> percentiles(std::vector<T>& values) {
  sort_timings(values);
  const double last = static_cast<double>(values.size() - 1);
  auto at = [&](double q) { return values[static_cast<std::size_t>(std::round(q * last))]; };
  return {at(0.5), at(0.95), at(0.99), values.back()};
}

// The text of one value of a run record.
std::string format_recorded_value(const Recorded& value);

// An absent value of reason none with a detail gives the detail alone; otherwise its display.
std::string recorded_value_text(const Value& value);

// The texts with ", " between them; an empty text adds no separator while nothing is written yet.
std::string comma_joined(const std::vector<std::string>& texts);

// Writes the text to standard output as it is.
void print_stdout(std::string_view text);

// Writes the text to the stream as it is.
void print_to(std::FILE* stream, std::string_view text);

// Writes the text to standard error and flushes it, so that it shows at once beside a running
// inspection's lines.
void print_stderr(std::string_view text);

// A message for the terminal, line by line through escape_for_terminal: its line breaks stay, and
// any other control character or bad byte that a quoted file, peer or command-line word carried
// is shown escaped.
std::string terminal_safe_lines(std::string_view message);

// The text without the white space (space, tab, line breaks, form feed, vertical tab) at its two
// ends.
std::string_view trim_space(std::string_view text);

using velmor::join_texts;

}  // namespace velmor::cli
