// One read of the string reader over one frame: the region sampled once, every string model read
// in each polarity it asks for, the marks grouped into lines and runs, and each model's best
// strings kept within the time budget.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nodes/string_reader/font.hpp"
#include "nodes/string_reader/region_grid.hpp"
#include "nodes/string_reader/string_pattern.hpp"
#include "nodes/string_reader/string_read.hpp"
#include "nodes/string_reader/string_reader_params.hpp"
#include "value/geometry_region.hpp"
#include "value/picture.hpp"

namespace velmor::nodes::string_reader {

// The monotonic clock the budget is measured on; tests hand in one of their own.
using ReadClock = std::function<std::chrono::steady_clock::time_point()>;

// The steady clock itself.
ReadClock steady_read_clock();

// A budget of whole milliseconds on the clock's own scale; a budget past the clock's range
// saturates at the longest duration it can hold (no limit in practice).
std::chrono::steady_clock::duration read_budget(std::uint64_t milliseconds);

struct ReadOutcome {
  std::vector<StringRead> strings;  // model by model, best score first within one model
  std::optional<std::string> reason;
  ReadStatus status = ReadStatus::ok;
  std::optional<RegionGrid> grid;
};

// The marks of one pass grouped into text lines: each line holds mark indices in the order they
// joined it; lines come top first.
std::vector<std::vector<std::size_t>> mark_lines(const std::vector<Mark>& marks, const Font& font);

// One line cut into runs at gaps wider than `max_spaces` spaces.
std::vector<MarkRun> line_runs(const std::vector<Mark>& marks, const std::vector<std::size_t>& line,
                               std::size_t max_spaces);

// Reads the strings of every model off the placed region; never fails.
ReadOutcome read_strings(const Frame& picture, const Region& region, const Read& read,
                         const std::vector<StringSpec>& specs,
                         const std::vector<StringModel>& models, const Font& font,
                         const ReadClock& clock = steady_read_clock());

}  // namespace velmor::nodes::string_reader
