// String patterns: the grammar of a string model, written like a regular expression but compiled
// into one quantified character class per position, so that every character read has exactly one
// class to be corrected toward. Alternation and groups are refused; both anchors are required.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "nodes/string_reader/font.hpp"

namespace velmor::nodes::string_reader {

// The count an open quantifier (`*`, `+`, `{n,}`) stands for: a fixed number, not unlimited.
inline constexpr std::uint64_t kOpenCount = 256;

enum class ClassKind : std::uint8_t { InSet, AnyChar, NotInSet };

// One quantified character class.
struct PatternPosition {
  ClassKind kind = ClassKind::InSet;
  std::vector<char32_t> chars;  // as written, ranges expanded; empty for AnyChar
  std::uint64_t min = 1;
  std::uint64_t max = 1;

  friend bool operator==(const PatternPosition&, const PatternPosition&) = default;
};

// A compiled string model; `positions` is absent for a model without a pattern.
struct StringModel {
  std::optional<std::vector<PatternPosition>> positions;
  std::string pattern;  // as written, anchors included
};

// The fewest and most characters a model's positions describe, each sum saturating at the
// largest 64-bit count.
struct LengthRange {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
};
LengthRange model_length_range(const std::vector<PatternPosition>& positions);

// Compiles a pattern into its positions; never empty on success.
Result<std::vector<PatternPosition>> compile_pattern(std::string_view pattern);

// Refuses a model whose length range misses the band `size_min`..`size_max`.
Status check_model_length(std::string_view name, std::size_t size_min, std::size_t size_max,
                          const StringModel& model);

// Refuses a model with an InSet position that neither a space nor a glyph of `font` can fill.
Status check_model_glyphs(std::string_view name, const StringModel& model, const Font& font);

}  // namespace velmor::nodes::string_reader
