// Small text helpers every command shares: paths in messages, the clock, timing
// percentiles and the text of recorded values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/join.hpp"
#include "records/recorded.hpp"
#include "value/value.hpp"

namespace velmor::cli {

// The path's text without a leading `\\?\` (the Windows extended-length prefix).
std::string display_path(const std::filesystem::path& path);

// The path relative to the (canonical) base with "/" separators, "." for the base itself, or
// display_path when it is not below the base or there is no base.
std::string display_path_under(const std::optional<std::filesystem::path>& base,
                               const std::filesystem::path& path);

// The path relative to the root when below it, with "/" separators; "." when empty.
std::string forward_slashes(const std::filesystem::path& root, const std::filesystem::path& path);

// Whole seconds since 1970 by the system clock; 0 before 1970.
std::uint64_t now_unix_seconds();

// p50, p95, p99 and max of at least one timing; sorts the values in place.
std::array<std::int64_t, 4> percentiles(std::vector<std::int64_t>& values);

// The text of one value of a run record.
std::string format_recorded_value(const Recorded& value);

// An absent value of reason none with a detail gives the detail alone; otherwise its display.
std::string recorded_value_text(const Value& value);

// Writes the text to standard output as it is.
void print_stdout(std::string_view text);

// Writes the text to standard error and flushes it, so that it shows at once beside a running
// inspection's lines.
void print_stderr(std::string_view text);

using velmor::join_texts;

}  // namespace velmor::cli
