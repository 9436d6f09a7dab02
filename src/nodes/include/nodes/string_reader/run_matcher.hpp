// Reading one run of marks as one string of a model: the line it is printed on, the tests that
// refuse what cannot be a clean string, the characters each mark may be, and the pattern's
// choice among them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "nodes/string_reader/font.hpp"
#include "nodes/string_reader/region_grid.hpp"
#include "nodes/string_reader/string_pattern.hpp"
#include "nodes/string_reader/string_read.hpp"
#include "nodes/string_reader/string_reader_params.hpp"

namespace velmor::nodes::string_reader {

struct Candidate {
  char32_t character = 0;
  double similarity = 0;
};

// One place of a string: its candidates, most similar first (never empty), and its homogeneity.
struct StringPosition {
  std::vector<Candidate> candidates;
  double homogeneity = 0;
};

// The best reading of the positions that the pattern allows, one character per position, or
// none when no reading fits.
std::optional<std::u32string> choose_characters(const std::vector<StringPosition>& positions,
                                                const std::vector<PatternPosition>& pattern);

// Reads `run` of `marks` against one model and appends exactly one entry: a StringRead to
// `strings` or a Refusal to `refusals`.
void match_run(const std::vector<Mark>& marks, const MarkRun& run, const StringSpec& spec,
               const StringModel& model, const Font& font, std::vector<StringRead>& strings,
               std::vector<Refusal>& refusals);

}  // namespace velmor::nodes::string_reader
