// What one read of the string reader hands back: the strings read with their characters and
// corrections, the refusals of runs that did not read, and the status that says why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/number_text.hpp"

namespace velmor::nodes::string_reader {

// The read_status enumeration of the node, in its declared order.
enum class ReadStatus : std::uint8_t { ok, not_found, low_contrast, no_string_matched, timeout };

// The enumeration word of a status: "ok", "not_found", ...
const char* read_status_word(ReadStatus status);

// A run of marks in reading order: (mark index, spaces measured before it); the first has 0.
using MarkRun = std::vector<std::pair<std::size_t, std::size_t>>;

// One character of a string read; the box is half-open in grid cells.
struct CharRead {
  double similarity = 0;
  double homogeneity = 0;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  char32_t character = 0;

  friend bool operator==(const CharRead&, const CharRead&) = default;
};

// A position where the pattern chose another character than the pixels said.
struct Correction {
  std::size_t at = 0;  // position from 0, spaces counted
  char32_t read = 0;
  char32_t corrected_to = 0;

  friend bool operator==(const Correction&, const Correction&) = default;
};

struct StringRead {
  std::string name;
  std::string text;
  std::vector<CharRead> chars;
  std::vector<Correction> corrections;
  double score = 0;
  std::uint64_t unexplained = 0;
  double scale = 0;  // grid cells per row of the font's cell
};

// Why a run did not read, weighted by its number of marks.
struct Refusal {
  std::string reason;
  std::size_t weight = 0;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// A real brought to an unsigned count: 0 for NaN and below, the largest count beyond range, the
// rest truncated.
std::uint64_t saturating_count(double value);

// A real brought to a signed 64-bit integer: 0 for NaN, the range's ends beyond it, the rest
// truncated toward zero.
std::int64_t saturating_integer(double value);

}  // namespace velmor::nodes::string_reader
